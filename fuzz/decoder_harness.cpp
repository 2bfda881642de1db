#include "fuzz/decoder_harness.h"

#include <cstdio>
#include <string>
#include <vector>

#include "decoder/entry.h"
#include "decoder/global.h"
#include "fuzz/harness.h"

namespace h26l::fuzz {

namespace {

constexpr int kFrameBufferSizes[4] = {1, 2, 5, 16};

void set_up_once() {
  static bool done = false;
  if (done) return;
  done = true;
  enter_scratch_directory();
  // A leaky-bucket parameter file with two buckets (the decoder needs one).
  const std::uint8_t buckets[] = {0, 0, 0, 2,                                            // count
                                  0, 0, 0x75, 0x30, 0, 0, 0x27, 0x10, 0, 0, 0x03, 0xE8,   // 30000 10000 1000
                                  0, 0, 0xEA, 0x60, 0, 0, 0x13, 0x88, 0, 0, 0x01, 0xF4};  // 60000 5000 500
  write_file("leaky.dat", buckets, sizeof buckets);
  // One QCIF picture of a ramp as the SNR reference.
  std::vector<std::uint8_t> reference(176 * 144 * 3 / 2);
  for (std::size_t i = 0; i < reference.size(); ++i) reference[i] = static_cast<std::uint8_t>(i * 7);
  write_file("reference.yuv", reference.data(), reference.size());
}

}  // namespace

void run_decoder(const std::uint8_t* data, std::size_t size, DecoderFileFormat format) {
  if (size < 1) return;
  set_up_once();
  const int constrained_intra = data[0] & 1;
  const int frame_buffer_size = kFrameBufferSizes[(data[0] >> 1) & 3];
  const int symbol_mode = (data[0] >> 3) & 1;
  write_file("stream.26l", data + 1, size - 1);
  const std::string config = "stream.26l\n/dev/null\nreference.yuv\n" + std::to_string(symbol_mode) + "\n" +
                             std::to_string(constrained_intra) + "\n" + std::to_string(frame_buffer_size) + "\n" +
                             std::to_string(static_cast<int>(format)) + "\n60000\n10000\n1000\nleaky.dat\n";
  write_file("decoder.cfg", config.data(), config.size());

  char program[] = "decoder";
  char config_name[] = "decoder.cfg";
  char* argv[] = {program, config_name, nullptr};
  run_program([&] { return dec::decoder_program(2, argv); });
  // The entry resets the decoder's state when it starts; after a run that
  // ended in an error exit the buffers and files it left are released here.
  dec::reset_decoder_state();
  // The reports are appended to by every run.
  std::remove("log.dec");
  std::remove("data.dec");
}

}  // namespace h26l::fuzz
