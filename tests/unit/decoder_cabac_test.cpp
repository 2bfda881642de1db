// CABAC files the encoder never writes: one that begins with a sequence
// header, and slices whose arithmetic code is missing, zero or random. The
// decoder ends each such slice with a message, conceals the rest of the
// picture and goes on; it never reads outside its buffers or spins.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "decoder/cabac.h"
#include "decoder/config.h"
#include "decoder_test_stream.h"

using namespace dec;
using namespace dec_test;

namespace {

// A QCIF I slice of the whole picture, its headers followed by `code`.
std::vector<byte> cabac_intra_slice(const std::vector<byte>& code) {
  SliceSpec spec = intra_qcif(0, 0);
  spec.first_mb = 0;
  spec.cabac = true;
  std::vector<byte> bytes = slice_bytes(spec);
  bytes.insert(bytes.end(), code.begin(), code.end());
  return bytes;
}

std::string decode_all(DecoderRun& run, int* pictures) {
  testing::internal::CaptureStdout();
  *pictures = run.decode_all();
  return testing::internal::GetCapturedStdout();
}

TEST(DecoderCabac, AFileWithoutAStartCodeHasNoPicture) {
  // The sequence header word of a CABAC run (TRModulus 256, PicIdModulus 16).
  std::vector<byte> stream = {0x00, 0x01, 0x01, 0x80};
  const std::vector<byte> slice = cabac_intra_slice({0x02});
  stream.insert(stream.end(), slice.begin(), slice.end());
  DecoderRun run(stream, 1);
  int pictures = -1;
  const std::string out = decode_all(run, &pictures);
  EXPECT_EQ(pictures, 0);
  EXPECT_NE(out.find("GetOneSliceIntoSourceBitBuffer: no Start Code at the begin of the slice, return -1"),
            std::string::npos)
      << out;
  EXPECT_TRUE(file_content(files.output_fp.get()).empty());
}

TEST(DecoderCabac, ADamagedCodeEndsItsSliceAndThePictureIsConcealed) {
  std::mt19937 rng(9);
  std::vector<byte> random(300);
  for (byte& b : random) b = static_cast<byte>(rng() | 0x01);  // never a start code
  struct Case {
    const char* what;
    std::vector<byte> code;
    const char* message;
  };
  const char* kRunsOut = "the arithmetic code runs past the slice data or carries a value out of range";
  const Case cases[] = {
      {"no code at all", {}, kRunsOut},
      // Zero bytes decode as endless 1-bins: a bin string reaches its
      // longest run long before the data ends.
      {"zero bytes", std::vector<byte>(2000, 0x00), kRunsOut},
      {"random bytes", random, "the rest of the slice is concealed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DecoderRun run(cabac_intra_slice(c.code), 1);
    int pictures = -1;
    const std::string out = decode_all(run, &pictures);
    EXPECT_EQ(pictures, 1);
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
    EXPECT_EQ(file_content(files.output_fp.get()).size(), 176u * 144u * 3u / 2u);
  }
}

}  // namespace
