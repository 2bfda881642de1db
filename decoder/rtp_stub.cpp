// Stand-in for the RTP packet file reader until it is built (the RTP reading
// task replaces this file): an RTP file reads as a stream without slices.
#include <cstdio>

#include "decoder/rtp.h"

namespace dec {

RtpReaderState rtp_reader;

void RtpReaderState::reset() {}

void RTPSequenceHeader(ImageState*, InputSettings*, std::FILE*) {
  std::printf("RTP packet files are not read by this build; the stream is taken as empty\n");
}

int readSlice_RTP(ImageState*, InputSettings*) { return kEndOfStream; }

int ReadElementRTP(SyntaxElement*, ImageState*, InputSettings*, DataPartition*) { return -1; }

int RTPSliceDataEnded(ImageState*, InputSettings*) { return 1; }

}  // namespace dec
