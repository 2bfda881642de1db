// Fuzz target: the decoder program reading a plain bitstream file coded with
// UVLC, run in-process through its entry.
//
// An input is one byte of decoder settings followed by the bitstream file:
// bit 0 of the first byte is the constrained-intra flag of the decoder's
// configuration, bits 1-2 choose its frame buffer size (1, 2, 5 or 16).
// Every run decodes the whole file into /dev/null with a small reference file
// for the SNR; a documented error exit of the decoder is a valid outcome.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "decoder/entry.h"
#include "decoder/global.h"
#include "fuzz/harness.h"

namespace {

constexpr int kFrameBufferSizes[4] = {1, 2, 5, 16};

void set_up_once() {
  static bool done = false;
  if (done) return;
  done = true;
  h26l::fuzz::enter_scratch_directory();
  // A leaky-bucket parameter file with two buckets (the decoder needs one).
  const std::uint8_t buckets[] = {0, 0, 0, 2,                                            // count
                                  0, 0, 0x75, 0x30, 0, 0, 0x27, 0x10, 0, 0, 0x03, 0xE8,   // 30000 10000 1000
                                  0, 0, 0xEA, 0x60, 0, 0, 0x13, 0x88, 0, 0, 0x01, 0xF4};  // 60000 5000 500
  h26l::fuzz::write_file("leaky.dat", buckets, sizeof buckets);
  // One QCIF picture of a ramp as the SNR reference.
  std::vector<std::uint8_t> reference(176 * 144 * 3 / 2);
  for (std::size_t i = 0; i < reference.size(); ++i) reference[i] = static_cast<std::uint8_t>(i * 7);
  h26l::fuzz::write_file("reference.yuv", reference.data(), reference.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  set_up_once();
  const int constrained_intra = data[0] & 1;
  const int frame_buffer_size = kFrameBufferSizes[(data[0] >> 1) & 3];
  h26l::fuzz::write_file("stream.26l", data + 1, size - 1);
  const std::string config = "stream.26l\n/dev/null\nreference.yuv\n0\n" + std::to_string(constrained_intra) + "\n" +
                             std::to_string(frame_buffer_size) + "\n0\n60000\n10000\n1000\nleaky.dat\n";
  h26l::fuzz::write_file("decoder.cfg", config.data(), config.size());

  char program[] = "decoder";
  char config_name[] = "decoder.cfg";
  char* argv[] = {program, config_name, nullptr};
  h26l::fuzz::run_program([&] { return dec::decoder_main(2, argv); });
  // The entry resets the decoder's state when it starts; after a run that
  // ended in an error exit the buffers and files it left are released here.
  dec::reset_decoder_state();
  // The reports are appended to by every run.
  std::remove("log.dec");
  std::remove("data.dec");
  return 0;
}
