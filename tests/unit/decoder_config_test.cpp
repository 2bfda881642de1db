/*
 * Configuration text is turned into an in-memory file, parsed by read_config_values and compared
 * with the resulting InputSettings. Values are matched by line position, so the order of the lines
 * in each test string is what decides which field is checked. The cases cover trailing text after
 * a value, a file that stops early and a string longer than its field.
 */
#include <gtest/gtest.h>

#include <string>

#include "decoder/config.h"
#include "decoder_test_stream.h"

using namespace dec;

namespace {

InputSettings read_config(const std::string& text) {
  InputSettings inp;
  h26l::FilePtr file = dec_test::memory_file(std::vector<byte>(text.begin(), text.end()));
  read_config_values(&inp, file.get());
  return inp;
}

}  // namespace

TEST(DecoderConfig, ReadsTheLeadingTokenOfEachLine) {
  const InputSettings inp = read_config(
      "test.264                 # H.26L bitstream\n"
      "  test_dec.yuv\t# decoded output\n"
      "test_rec.yuv\n"
      "1, # CABAC\n"
      "0,comment\n"
      "3\n"
      "1  # NAL mode\n"
      "4294967295\n"
      "-1,\n"
      "123456\n"
      "leakybucketparam.cfg  # the last value\n");
  EXPECT_STREQ(inp.bitstream_file, "test.264");
  EXPECT_STREQ(inp.output_file, "test_dec.yuv");
  EXPECT_STREQ(inp.reference_file, "test_rec.yuv");
  EXPECT_EQ(inp.SymbolMode, 1);
  EXPECT_EQ(inp.UseConstrainedIntraPred, 0);
  EXPECT_EQ(inp.frame_buffer_size, 3);
  // The seventh line, "1  # NAL mode", feeds both this field and PartitionMode: eleven lines fill
  // the twelve fields checked here.
  EXPECT_EQ(inp.file_format, 1);
  EXPECT_EQ(inp.PartitionMode, 1);
  // This is 2^32 - 1, which a signed 32-bit parse could not hold.
  EXPECT_EQ(inp.Rate_decoder, 4294967295u);
  EXPECT_EQ(inp.B_decoder, 4294967295u);  // -1 as a 32-bit value
  EXPECT_EQ(inp.F_decoder, 123456u);
  EXPECT_STREQ(inp.LeakyBucketParamFile, "leakybucketparam.cfg");
}

TEST(DecoderConfig, AShortFileKeepsZerosAndNalModeZero) {
  const InputSettings inp = read_config("a.264\nb.yuv\nc.yuv\n0\n0\n1\n");
  EXPECT_EQ(inp.file_format, 0);
  EXPECT_EQ(inp.PartitionMode, 0);
  EXPECT_EQ(inp.Rate_decoder, 0u);
  EXPECT_STREQ(inp.LeakyBucketParamFile, "");
}

TEST(DecoderConfig, StringsHoldAtMost99Characters) {
  const std::string long_name(150, 'x');
  const InputSettings inp = read_config(long_name + "\nout.yuv\nref.yuv\n0\n0\n1\n0\n");
  // The surplus 51 characters must be dropped with their line; if they were left over, they would
  // be taken as the output file name checked next.
  EXPECT_EQ(std::string(inp.bitstream_file), std::string(99, 'x'));
  EXPECT_STREQ(inp.output_file, "out.yuv");
}
