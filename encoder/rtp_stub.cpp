// Stand-in for the RTP packet writer: an RTP run (OutFileMode 1) ends with a
// clear message until the writer exists. The RTP task deletes this file.
#include "common/error.h"
#include "encoder/rtp.h"

namespace enc {

namespace {
[[noreturn]] void NotBuilt() {
  h26l::error_exit("RTP packet file output (OutFileMode 1) is not available in this build", 600);
}
}  // namespace

int WriteRTPParameterSetPacket(std::FILE*) { NotBuilt(); }
void UpdateRTPTimestamp(int) { NotBuilt(); }
int WriteRTPSliceHeader() { NotBuilt(); }
int WriteRTPSlicePacket(int, int, const std::uint8_t*, int, std::FILE*) { NotBuilt(); }

}  // namespace enc
