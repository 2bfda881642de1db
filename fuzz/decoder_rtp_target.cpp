// Fuzz target: the decoder program reading an RTP packet file (one or three
// partitions, UVLC or CABAC, as its parameter sets say), run in-process
// through its entry. Lost, repeated and reordered packets lead the reader
// into its loss detection and the decoder into concealment. In the fuzzing
// build rtp_mutator.cpp mutates the file record by record.
#include <cstdint>

#include "fuzz/decoder_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  h26l::fuzz::run_decoder(data, size, h26l::fuzz::DecoderFileFormat::kRtp);
  return 0;
}
