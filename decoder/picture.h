// The picture and slice driver: slices are read and decoded macroblock by
// macroblock, pictures are concealed, measured against the reference file,
// stored as references and written in display order.
#pragma once

#include <cstdio>

#include "decoder/global.h"

namespace dec {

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

// Restarts the picture-id wrap tracking of compute_snr (a new run).
void reset_snr_frame_tracking();
// Forgets a slice read ahead for the next picture (a new run).
void reset_pending_slice();

}  // namespace dec
