// Fuzz target: the decoder program reading a plain bitstream file, coded
// with UVLC or CABAC as the settings byte says (see decoder_harness.h), run
// in-process through its entry.
#include <cstdint>

#include "fuzz/decoder_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  h26l::fuzz::run_decoder(data, size, h26l::fuzz::DecoderFileFormat::kPlain);
  return 0;
}
