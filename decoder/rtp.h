// RTP packet files: the parameter-set packet read at start-up, the slice
// reader, and the element reader and end-of-slice test of UVLC RTP slices.
#pragma once

#include <cstdio>

#include "decoder/global.h"

namespace dec {

// The RTP reader's state, which lives for the whole run (the packet
// sequence numbers, the look-ahead and the parameter sets belong here). The
// stand-in reader keeps none.
struct RtpReaderState {
  void reset();
};
extern RtpReaderState rtp_reader;

void RTPSequenceHeader(ImageState* img, InputSettings* inp, std::FILE* file);
int readSlice_RTP(ImageState* img, InputSettings* inp);
int ReadElementRTP(SyntaxElement* se, ImageState* img, InputSettings* inp, DataPartition* partition);
int RTPSliceDataEnded(ImageState* img, InputSettings* inp);

}  // namespace dec
