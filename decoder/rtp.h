// RTP packet files: the parameter-set packet read at start-up, the slice
// reader, and the element reader and end-of-slice test of UVLC RTP slices.
#pragma once

#include <cstdio>

#include "decoder/global.h"

namespace dec {

void RTPSequenceHeader(ImageState* img, InputSettings* inp, std::FILE* file);
int readSlice_RTP(ImageState* img, InputSettings* inp);
int ReadElementRTP(SyntaxElement* se, ImageState* img, InputSettings* inp, DataPartition* partition);
int RTPSliceDataEnded(ImageState* img, InputSettings* inp);

}  // namespace dec
