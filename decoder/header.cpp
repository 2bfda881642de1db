/*
 * Parses the UVLC-coded header at the start of a slice and commits it to the decoder state.
 * ReadPictureHeader collects the fields in a local PictureSliceHeader, has ReadSliceHeader add the
 * slice part, and lets store_header write to the image state and the current slice only after
 * header_acceptable agrees. Reading consumes bits, so the calls must follow the order of the
 * fields in the stream.
 */
#include "decoder/header.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/error.h"
#include "common/uvlc_decode.h"
#include "decoder/bitstream.h"
#include "decoder/image.h"

namespace dec {

namespace {

// Reads one UVLC header field; a field that runs past the slice data reads as 0.
int read_header_field(ImageState* img, InputSettings* inp, const char* label, int* bit_len = nullptr,
                      int* info = nullptr) {
  SyntaxElement se;
  se.se_type = h26l::SE_HEADER;
  std::snprintf(se.trace, sizeof se.trace, "%s", label);
  se.uvlc_map = h26l::UnmapUnsignedValue;
  DataPartition* partition = &img->currSlice->partitions[h26l::SEPartitionMap[inp->PartitionMode][h26l::SE_HEADER]];
  ReadElementUVLC(&se, img, inp, partition);
  if (bit_len) *bit_len = se.bit_len;
  if (info) *info = se.info;
  return se.value_a;
}

// Checks a header against what the decoder holds; false after a message.
bool header_acceptable(const ImageState* img, const InputSettings* inp, const PictureSliceHeader& h) {
  // A header without a size is checked against the size already in the image state; a count of 0
  // there means that none has been stored yet.
  int width_mbs = img->width / 16;
  int height_mbs = img->height / 16;
  if (h.size_flag != 0) {
    if (h.width_mbs < 1 || h.width_mbs > kMaxPictureSideMbs || h.height_mbs < 1 || h.height_mbs > kMaxPictureSideMbs)
      return refuse_slice("picture size of %d x %d macroblocks out of range", h.width_mbs, h.height_mbs);
    // The picture buffers are allocated for one size, so a different one is refused once they
    // exist; repeating the same size passes.
    if (buffers.allocated && (h.width_mbs != width_mbs || h.height_mbs != height_mbs))
      return refuse_slice("picture size of %d x %d macroblocks differs from the stream's", h.width_mbs, h.height_mbs);
    width_mbs = h.width_mbs;
    height_mbs = h.height_mbs;
  } else if (width_mbs == 0 || height_mbs == 0) {
    return refuse_slice("picture without size before the first picture size (type %d)", h.pic_type);
  }
  if (h.pic_type > kMaxPicType) return refuse_slice("unknown picture type %d", h.pic_type);
  if (h.slice_quant > 31) return refuse_slice("SH SliceQuant %d out of range 0..31", h.slice_quant);
  if (is_sp_picture(h.pic_type) && h.sp_slice_quant > 31)
    return refuse_slice("SH SP SliceQuant %d out of range 0..31", h.sp_slice_quant);
  const int mb_count = width_mbs * height_mbs;
  if (h.first_mb >= mb_count) return refuse_slice("SH FirstMBInSlice %d beyond the picture's %d macroblocks", h.first_mb, mb_count);
  // Despite its label the field is a count of macroblocks: with 99 in the picture and first_mb 90,
  // at most 9 fit. The check above keeps the difference positive.
  if (inp->SymbolMode == 1 && h.last_mb_in_slice > mb_count - h.first_mb)
    return refuse_slice("SH Last MB in Slice %d beyond the picture's %d macroblocks", h.last_mb_in_slice, mb_count);
  return true;
}

void store_header(ImageState* img, InputSettings* inp, const PictureSliceHeader& h) {
  Slice* slice = img->currSlice.get();
  img->tr = h.tr;
  slice->pic_id = h.tr;
  if (h.size_flag != 0) {
    img->width = 16 * h.width_mbs;
    img->chroma_width = 8 * h.width_mbs;
    img->height = 16 * h.height_mbs;
    img->chroma_height = 8 * h.height_mbs;
  }
  img->pic_type = h.pic_type;
  slice->pic_type = h.pic_type;
  // Only the value modulo 16 takes part in detecting missing pictures.
  const int ref_pic_id = h.ref_pic_id % 16;
  // An id of 17 is compared as 1, and 16 after 0 counts as no change. The previous id moves on
  // only at a change, so further slices with the same id leave prev_ref_pic_id alone.
  img->ref_pic_id_changed = ref_pic_id != img->ref_pic_id;
  if (img->ref_pic_id_changed) {
    img->prev_ref_pic_id = img->ref_pic_id;
    img->ref_pic_id = ref_pic_id;
  }
  slice->first_mb = h.first_mb;
  // The header carries the quantiser inverted: SliceQuant 5 gives qp 26, and the checked upper
  // limit of 31 gives qp 0.
  img->qp = slice->qp = 31 - h.slice_quant;
  if (is_sp_picture(h.pic_type)) img->qp_sp = 31 - h.sp_slice_quant;
  img->mv_resolution = h.mv_resolution;
  img->mb_count = img->height * img->width / 256;
  // last_mb_nr is one past the slice's last macroblock: first_mb 90 with a count of 5 gives 95,
  // and a count of 0 means up to the end of the picture.
  if (inp->SymbolMode == 1)
    slice->last_mb_nr = h.last_mb_in_slice == 0 ? img->mb_count : h.first_mb + h.last_mb_in_slice;
}

}  // namespace

bool refuse_slice(const char* format, ...) {
  std::printf("Slice refused: ");
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::printf("\n");
  return false;
}

bool ReadPictureHeader(ImageState* img, InputSettings* inp) {
  PictureSliceHeader h;
  int bit_len = 0;
  int info = 0;
  const int tr_type = read_header_field(img, inp, "PH TemporalReferenceType", &bit_len, &info);
  if (tr_type != 0)
    h26l::error_exitf(600, "Unsupported value %d in Picture Header TemporalReferenceType, len %d info %d", tr_type,
                      bit_len, info);
  h.tr = read_header_field(img, inp, "PH TemporalReference");
  h.size_flag = read_header_field(img, inp, "PH WhichSize...");
  // The two sizes are in the stream only when the flag is nonzero; reading them otherwise would
  // swallow the fields that follow.
  if (h.size_flag != 0) {
    h.width_mbs = read_header_field(img, inp, "PH FullSize-X");
    h.height_mbs = read_header_field(img, inp, "PH FullSize-Y");
  }
  h.pic_type = static_cast<PictureType>(read_header_field(img, inp, "PHPictureType"));
  h.ref_pic_id = read_header_field(img, inp, "PHRefPicID");
  ReadSliceHeader(img, inp, &h);
  if (!header_acceptable(img, inp, h)) return false;
  store_header(img, inp, h);
  return true;
}

// Needs h->pic_type already set, since it decides whether the SP quantiser is present; the type is
// not range-checked until all fields are read.
void ReadSliceHeader(ImageState* img, InputSettings* inp, PictureSliceHeader* h) {
  h->first_mb = read_header_field(img, inp, "SH FirstMBInSlice");
  h->slice_quant = read_header_field(img, inp, "SH SliceQuant");
  if (is_sp_picture(h->pic_type)) h->sp_slice_quant = read_header_field(img, inp, "SH SP SliceQuant");
  h->mv_resolution = read_header_field(img, inp, "SH MVResolution");
  if (inp->SymbolMode == 1) h->last_mb_in_slice = read_header_field(img, inp, "SH Last MB in Slice");
}

}  // namespace dec
