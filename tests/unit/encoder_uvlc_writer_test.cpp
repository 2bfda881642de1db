/*
 * Checks the variable-length code writer at three levels: the mappings from values to code
 * numbers, the packing of codewords into bytes, and the trace text. Elements built by Element go
 * through WriteElementUVLC into a Bitstream that a DataPartition points to, and the results are
 * compared with values worked out by hand or with a second stream. The tests that write call
 * ResetEncoder first, because the trace file and its bit counter sit in the shared files record.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "encoder_test_support.h"

using namespace enc;
using namespace enc_test;

namespace {

SyntaxElement Element(int type, UvlcMapping map, int a, int b = 0, const char* label = "x") {
  SyntaxElement se;
  se.se_type = type;
  se.uvlc_map = map;
  se.value_a = a;
  se.value_b = b;
  std::snprintf(se.trace, sizeof se.trace, "%s", label);
  return se;
}

// The code number a mapping gives, read back from bit_len and info.
int CodeNumberOf(UvlcMapping map, int a, int b) {
  int len = 0, info = 0;
  map(a, b, &len, &info);
  // A codeword of len bits carries len / 2 info bits, so len 3 with info 1 gives 2 + 1 - 1 = 2,
  // and len 1 gives 0.
  return (1 << (len / 2)) + info - 1;
}

}  // namespace

TEST(EncoderUvlcWriter, MappingsGiveTheirTableCodeNumbers) {
  struct Case {
    UvlcMapping map;
    int a, b, code;
  };
  // The 99 shows that the unsigned mapping ignores its second value. In the signed and level
  // mappings a negative value takes the number after its positive twin: level 5 gives 31, level -5
  // gives 32.
  const Case cases[] = {
      {MapUnsignedValue, 11, 99, 11},        {MapSignedValue, -1, 0, 2},          {MapSignedValue, 1, 0, 1},
      {MapIntraCBP, 47, 0, 0},               {MapInterCBP, 47, 0, 12},            {MapIntraCBP, 0, 0, 3},
      {MapIntraModePair, 5, 0, 15},          {MapIntraModePair, 2, 3, 18},        {MapLevelRunSingleScan, 5, 0, 31},
      {MapLevelRunSingleScan, -5, 0, 32},    {MapLevelRunDoubleScan, 1, 5, 41},   {MapLevelRunChromaDC, 1, 2, 11},
      {MapLevelRunChromaDC, -2, 0, 4},       {MapLevelRunDoubleScan, -3, 1, 22},
  };
  for (const Case& c : cases) EXPECT_EQ(CodeNumberOf(c.map, c.a, c.b), c.code) << c.a << "/" << c.b;

  // The end of a level/run list is one bit and leaves info alone.
  int len = 0, info = 77;
  MapLevelRunSingleScan(0, 4, &len, &info);
  EXPECT_EQ(len, 1);
  EXPECT_EQ(info, 77);
}

TEST(EncoderUvlcWriter, CodewordsFillBytesFromTheTopBit) {
  ResetEncoder();
  Bitstream stream;
  stream.buffer.assign(16, 0);
  DataPartition partition;
  partition.bitstream = &stream;
  int total = 0;
  for (int n : {0, 1, 2, 7, 3}) {
    SyntaxElement se = Element(h26l::SE_MBTYPE, MapUnsignedValue, n);
    total += WriteElementUVLC(&se, &partition);
  }
  EXPECT_EQ(total, 1 + 3 + 3 + 7 + 5);
  EXPECT_EQ(Bits(stream, total), "1" "001" "011" "0000001" "00001");
  // The 19 bits fill two whole bytes; the last three, 001, wait in partial_byte, which leaves 5
  // bits free.
  EXPECT_EQ(stream.byte_offset, 2);
  EXPECT_EQ(stream.buffer[0], 0x96);  // 1001 0110
  EXPECT_EQ(stream.buffer[1], 0x04);  // 0000 0100
  EXPECT_EQ(stream.free_bits, 5);
  EXPECT_EQ(stream.partial_byte & 0x07, 0x01);  // only the low 8 - free_bits bits are pending
}

TEST(EncoderUvlcWriter, BufferGrowsInsteadOfOverflowingAndKeepsTheBytes) {
  ResetEncoder();
  Bitstream small, large;
  small.buffer.assign(3, 0);
  large.buffer.assign(100000, 0);
  DataPartition ps, pl;
  ps.bitstream = &small;
  pl.bitstream = &large;
  for (int i = 0; i < 5000; ++i) {
    SyntaxElement a = Element(h26l::SE_LUM_AC_INTER, MapLevelRunSingleScan, (i % 37) - 18, i % 16);
    // Each stream gets its own copy, as the writer takes a pointer it can write through.
    SyntaxElement b = a;
    WriteElementUVLC(&a, &ps);
    WriteElementUVLC(&b, &pl);
  }
  ASSERT_GT(small.byte_offset, 3);
  // Must stop the test on a mismatch, since the comparison below reads this many bytes from both
  // buffers.
  ASSERT_EQ(small.byte_offset, large.byte_offset);
  EXPECT_EQ(small.free_bits, large.free_bits);
  EXPECT_TRUE(std::equal(small.buffer.begin(), small.buffer.begin() + small.byte_offset, large.buffer.begin()));
}

TEST(EncoderUvlcWriter, TraceLinesPadTheLabelToColumn50AndShortCodewordsToColumn65) {
  ResetEncoder();
  files->trace_fp.reset(std::tmpfile());
  ASSERT_TRUE(files->trace_fp);
  Bitstream stream;
  stream.buffer.assign(64, 0);
  DataPartition partition;
  partition.bitstream = &stream;

  SyntaxElement header = Element(h26l::SE_HEADER, MapUnsignedValue, 2, 0, "PH TemporalReference");
  WriteElementUVLC(&header, &partition);  // traced at once
  SyntaxElement mb = Element(h26l::SE_MBTYPE, MapUnsignedValue, 5);
  WriteElementUVLC(&mb, &partition);  // traced later by its macroblock
  const std::string label43(43, 'L');
  SyntaxElement wide = Element(h26l::SE_HEADER, MapUnsignedValue, 0, 0, label43.c_str());
  wide.bit_len = 1;
  wide.code = 1;
  // Six digits and the @ fill the 7-column position field, so the 43-character label ends exactly
  // at column 50 without padding.
  files->trace_bit_counter = 123456;
  TraceCodeword(&wide);
  SyntaxElement longword = Element(h26l::SE_HEADER, MapUnsignedValue, 0, 0, "SC");
  // Longer than the 15 columns between 50 and 65, so the codeword follows the label field
  // directly.
  longword.bit_len = 17;
  longword.info = 0;
  longword.code = 1;
  TraceCodeword(&longword);
  SyntaxElement cabac = Element(h26l::SE_MBTYPE, nullptr, 0, 0, "MB mode");
  cabac.bit_len = 4;
  // No bits are printed, but the 15 - 4 = 11 columns of padding stay and the counter still
  // advances by 4.
  TraceCodeword(&cabac, TraceBits::kNone);

  const std::string expected = "@0     PH TemporalReference" + std::string(23, ' ') + std::string(12, ' ') + "011\n" +
                               "@123456" + label43 + std::string(14, ' ') + "1\n" +
                               "@123457SC" + std::string(41, ' ') + "00000000000000001\n" +
                               "@123474MB mode" + std::string(36, ' ') + std::string(11, ' ') + "\n";
  EXPECT_EQ(Contents(files->trace_fp.get()), expected);
  // 123456 + 1 + 17 + 4, the lengths of the three elements traced after the counter was set.
  EXPECT_EQ(files->trace_bit_counter, 123478);
  files->trace_fp.reset();
}
