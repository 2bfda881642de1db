// Picture and slice headers of plain bitstream files. A header is read whole,
// checked, and only then stored into the image state and the slice, so that a
// refused slice leaves no value of its own behind.
#pragma once

#include "decoder/global.h"

namespace dec {

// Header fields as read, before they are checked and stored.
struct PictureSliceHeader {
  int size_flag = 0;
  int tr = 0;
  int width_mbs = 0;
  int height_mbs = 0;
  PictureType pic_type = kPicP;  // as read: a value above kMaxPicType is refused
  int ref_pic_id = 0;
  int first_mb = 0;
  int slice_quant = 0;
  int sp_slice_quant = 0;
  int mv_resolution = 0;
  int last_mb_in_slice = 0;
};

// "Slice refused: " and the formatted reason on standard output, for a slice
// the decoder does not use; always false.
bool refuse_slice(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Reads the picture header and then the slice header. Returns false, after a
// message on standard output, when the slice must be refused.
bool ReadPictureHeader(ImageState* img, InputSettings* inp);
void ReadSliceHeader(ImageState* img, InputSettings* inp, PictureSliceHeader* header);

}  // namespace dec
