/*
 * Tests the mapping from values to code numbers and on to codeword bits, mostly against fixed
 * expected results. Code numbers are also taken back from their length and info, and out-of-range
 * ones must end the process. The level/run tests cover both table codes and escapes, including the
 * length boundary between them.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "common/uvlc.h"

using namespace h26l;

namespace {

std::string Codeword(int n) {
  int len = 0, info = 0;
  MapCodeNumber(n, &len, &info);
  const std::int64_t code = BuildCodeword(len, info);
  std::string bits;
  // Bits are read from the highest down, giving transmission order. Info bits sit between zeros
  // and a final 1 closes the codeword: code number 5 has info bits 10 and becomes 01001.
  for (int j = len - 1; j >= 0; --j) bits += ((code >> j) & 1) ? '1' : '0';
  return bits;
}

}  // namespace

TEST(Uvlc, FirstCodeNumbersAndTheLongestCodeword) {
  const char* expected[] = {"1", "001", "011", "00001", "00011", "01001", "01011", "0000001"};
  for (int n = 0; n < 8; ++n) EXPECT_EQ(Codeword(n), expected[n]) << n;
  // The largest code number fills all 33 bits: sixteen info bits of 1.
  EXPECT_EQ(Codeword(kMaxCodeNumber), std::string("01010101010101010101010101010101") + "1");
  int len = 0, info = 0;
  // The return value here is the power of two taken out of n + 1: 131071 is 65536 plus an info of
  // 65535.
  EXPECT_EQ(MapCodeNumber(kMaxCodeNumber, &len, &info), 1 << 16);
  EXPECT_EQ(len, 33);
}

TEST(Uvlc, CodeNumbersComeBackFromTheirCodewords) {
  // Every number below 300 is tried, then one in 97; the odd step keeps both even and odd numbers
  // in the sample.
  for (int n = 0; n <= kMaxCodeNumber; n += (n < 300 ? 1 : 97)) {
    int len = 0, info = 0;
    MapCodeNumber(n, &len, &info);
    ASSERT_EQ(len % 2, 1);
    ASSERT_EQ(CodeNumberFromCodeword(len, info), n);
  }
}

TEST(Uvlc, CodeNumberOutsideTheCodeEndsTheRun) {
  int len = 0, info = 0;
  // The call runs in a child process, which must exit with status 88 and print the message to
  // stderr.
  EXPECT_EXIT(MapCodeNumber(kMaxCodeNumber + 1, &len, &info), testing::ExitedWithCode(88), "out of range");
  EXPECT_EXIT(MapCodeNumber(-1, &len, &info), testing::ExitedWithCode(88), "out of range");
}

TEST(Uvlc, SignedValuesInterleave) {
  const int values[] = {0, 1, -1, 2, -2, 3, -24, 8};
  const int codes[] = {0, 1, 2, 3, 4, 5, 48, 15};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(SignedCodeNumber(values[i]), codes[i]);
    EXPECT_EQ(SignedValueFromCodeNumber(codes[i]), values[i]);
  }
}

TEST(Uvlc, LevelRunCodeNumbersWithTheirEscapes) {
  struct Case {
    const LevelRunTable* table;
    int level, run, code;
  };
  // Level 0 gives code 0 even with a run of 3. Level 1 at run 10 in the single scan is an escape:
  // 2 * (16 + 10) - 1 = 51.
  const Case cases[] = {
      {&kLevelRunSingleScan, 0, 3, 0},   {&kLevelRunSingleScan, 1, 0, 1},   {&kLevelRunSingleScan, -1, 0, 2},
      {&kLevelRunSingleScan, 4, 0, 29},  {&kLevelRunSingleScan, 5, 0, 31},  {&kLevelRunSingleScan, -5, 0, 32},
      {&kLevelRunSingleScan, 1, 10, 51}, {&kLevelRunSingleScan, -2, 3, 38}, {&kLevelRunDoubleScan, 9, 0, 29},
      {&kLevelRunDoubleScan, 1, 5, 41},  {&kLevelRunDoubleScan, -10, 0, 32}, {&kLevelRunChromaDC, 1, 2, 11},
      {&kLevelRunChromaDC, -2, 0, 4},    {&kLevelRunChromaDC, 3, 0, 7},     {&kLevelRunChromaDC, -1, 1, 6},
  };
  for (const Case& c : cases)
    EXPECT_EQ(LevelRunCodeNumber(*c.table, c.level, c.run), c.code) << c.level << "/" << c.run;
}

TEST(Uvlc, EscapesAreTellableByLengthAlone) {
  // Table codes have at most 9 bits (chroma DC 5), escapes more.
  for (const LevelRunTable* t : {&kLevelRunSingleScan, &kLevelRunDoubleScan, &kLevelRunChromaDC}) {
    // Code number 30 is the last with 9 bits and 31 the first with 11; for chroma DC, 6 has 5 bits
    // and 7 has 7.
    const int limit = t == &kLevelRunChromaDC ? 5 : 9;
    for (int run = 0; run < t->runs; ++run)
      for (int level = -t->maxlev[run] - 3; level <= t->maxlev[run] + 3; ++level) {
        if (level == 0) continue;
        int len = 0, info = 0;
        MapCodeNumber(LevelRunCodeNumber(*t, level, run), &len, &info);
        const bool escape = std::abs(level) > t->maxlev[run];
        EXPECT_EQ(len > limit, escape) << level << "/" << run;
      }
  }
}
