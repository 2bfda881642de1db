// Codes both programs store in their image state: the prediction class of a
// macroblock (`imod`) and the encoder's picture type and subtype. The values
// are those stored in the fields and written into trace and statistics, so
// they keep their numbers; the names only say which number is meant.
#pragma once

namespace h26l {

// Prediction class of the current macroblock (`imod`).
enum MacroblockClass : int {
  kIntra4x4 = 0,
  kIntra16x16 = 1,
  kInterP = 2,    // inter macroblock of a P or SP picture
  kForward = 3,   // B picture: forward prediction
  kBackward = 4,  // B picture: backward prediction
  kBidirect = 5,  // B picture: forward and backward prediction averaged
  kDirect = 6,    // B picture: vectors derived from the backward reference
};

inline constexpr bool is_intra_class(int imod) { return imod == kIntra4x4 || imod == kIntra16x16; }

// The encoder's picture type (`pic_type`); an SP picture is a P picture of
// subtype kSubtypeSP. (The picture header carries another numbering, which
// the decoder keeps as its own picture type, decoder/global.h.) The type also indexes the per-type statistics and
// enters the macroblock type codes of intra macroblocks (8 per type).
enum EncoderPictureType : int {
  kIPicture = 0,
  kPPicture = 1,  // P and SP pictures
  kBPicture = 2,
};

// The encoder's picture subtype (`pic_subtype`): its readers only ask
// whether a picture is SP.
enum EncoderPictureSubtype : int {
  kSubtypeOrdinary = 1,
  kSubtypeSP = 3,
};

// The picture type code of the picture header ("PHPictureType"). "Multi"
// codes say that every macroblock carries its reference number.
enum PictureTypeCode : int {
  kPicP = 0,
  kPicPMulti = 1,
  kPicI = 2,
  kPicB = 3,
  kPicBMulti = 4,
  kPicSP = 5,
  kPicSPMulti = 6,
};

}  // namespace h26l
