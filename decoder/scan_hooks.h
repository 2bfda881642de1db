// The two decisions in which the decoder builds differ: how a slice signals
// its luma scan, and which scan the luma 4x4 blocks of a macroblock use.
#pragma once

#include "decoder/global.h"

namespace dec {

// Called by decode_picture for every slice after its headers, before the
// contexts are reset and its macroblocks are read.
void read_slice_scan_signal(ImageState* img, InputSettings* inp);

// Whether ReadCbpAndCoefficients reads the current macroblock's luma 4x4
// blocks with the double scan (asked after its delta quantiser is applied).
bool luma_uses_double_scan(const ImageState* img);

}  // namespace dec
