// The picture and slice driver: slices are read and decoded macroblock by
// macroblock, pictures are concealed, measured against the reference file,
// stored as references and written in display order.
#pragma once

#include <cstdint>
#include <cstdio>

#include "decoder/global.h"

namespace dec {

// The slice and picture values that the headers of a slice set, so that a
// slice read ahead can wait while the picture under way is finished.
struct SliceHeaderValues {
  int tr = 0, qp = 0, qp_sp = 0, mv_resolution = 0, slice_index = 0;
  PictureType pic_type = kPicP, slice_pic_type = kPicP;
  int ei_flag = 0, pic_id = 0, slice_slice_index = 0, slice_qp = 0, first_mb = 0;
  int next_start = 0, next_lost = 0, last_mb_nr = 0;

  static SliceHeaderValues of(const ImageState* img);
  void apply_to(ImageState* img) const;
};

// The bookkeeping of the run's sequence of pictures: zero at the start of the
// run, never reset per picture.
struct SequenceState {
  int completed_pictures = 0;      // pictures finished by decode_picture, B pictures included
  int b_picture_count = 0;         // B pictures decoded
  std::int64_t total_time_ms = 0;  // sum of the pictures' decoding times
  int prev_p_tr = 0;               // 8-bit temporal reference of the latest I, P or SP picture
  int ref_frame_number = 0;        // frame of the reference file compared with the current picture
  // compute_snr's picture-id wrap tracking, per picture kind.
  int p_wrap_count = 0;
  int last_p_pic_id = 0;
  int b_wrap_count = 0;
  int last_b_pic_id = 0;
  // A slice that began the next picture while the picture under way was
  // still being decoded: its bytes wait in the partitions, its header values
  // here, until the next decode_picture call begins its picture with it.
  bool slice_waiting = false;
  SliceHeaderValues waiting_slice;

  void reset() { *this = SequenceState{}; }
};
extern SequenceState sequence;

// Decodes one picture: 1 when the bitstream has ended, else 2.
int decode_picture(ImageState* img, InputSettings* inp, SnrStats* snr);
int read_next_slice(ImageState* img, InputSettings* inp);
void init_picture(ImageState* img, InputSettings* inp);
void decode_slice(ImageState* img, InputSettings* inp);
void record_mb_for_concealment(ImageState* img, InputSettings* inp);
void store_reference_picture(ImageState* img);
void store_reference_if_not_b(ImageState* img, InputSettings* inp);
// Measures the current picture against its frame of the reference file;
// false when the file ends before that frame is complete.
bool compute_snr(SnrStats* snr, ImageState* img, std::FILE* reference);
void WriteDecodedPicture(ImageState* img, std::FILE* output);
void HoldDecodedPicture(ImageState* img);
void WriteHeldPicture(ImageState* img, std::FILE* output);

}  // namespace dec
