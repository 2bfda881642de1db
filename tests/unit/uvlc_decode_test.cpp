/*
 * Runs values through a forward mapping to a code number, turns that into a codeword's length and
 * info bits, and expects the unmapping functions to return the original values. The codeword and
 * escape arithmetic is worked out here from the shared tables, without calling the mapping
 * functions of common/uvlc.h. Fixed codewords and code numbers past the CBP tables are checked
 * separately.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "common/uvlc_decode.h"
#include "common/uvlc_tables.h"

using namespace h26l;

namespace {

// The codeword (length, info) of a code number, as the encoder builds it.
void codeword_of(int n, int* bit_len, int* info) {
  // k ends as the exponent of the highest power of two not above n + 1. For n = 5, n + 1 is 6, so
  // k = 2, the length is 5 and info is 2.
  int k = 0;
  while ((n + 1) >> (k + 1)) ++k;
  *bit_len = 2 * k + 1;
  *info = n + 1 - (1 << k);
}

// The encoder's level/run code number: table code or escape, plus 1 when negative.
int level_run_code(const LevelRunTable& t, int level, int run) {
  const int magnitude = std::abs(level);
  // Single scan, run 0: level 4 is the last in the table, so level 5 escapes to 31 and -5 takes
  // the next number, 32.
  int n;
  if (magnitude <= t.maxlev[run])
    n = t.code[magnitude][run];
  else
    n = 2 * (t.escape_stride * (magnitude - t.maxlev[run]) + t.escape_offset + run) - 1;
  return level < 0 ? n + 1 : n;
}

void expect_unmaps(void (*unmap)(int, int, int*, int*), int n, int a, int b, const char* what) {
  // The -99 start values make an output that was never written fail the comparison. A negative b
  // means the second output is not checked.
  int bit_len = 0, info = 0, value_a = -99, value_b = -99;
  codeword_of(n, &bit_len, &info);
  unmap(bit_len, info, &value_a, &value_b);
  EXPECT_EQ(value_a, a) << what << " code " << n;
  if (b >= 0) {
    EXPECT_EQ(value_b, b) << what << " code " << n;
  }
}

}  // namespace

TEST(UvlcDecode, EveryForwardMappedValueComesBack) {
  for (int cbp = 0; cbp < 48; ++cbp) {
    expect_unmaps(UnmapIntraCBP, CBPCodeTable[cbp][0], cbp, -1, "intra cbp");
    expect_unmaps(UnmapInterCBP, CBPCodeTable[cbp][1], cbp, -1, "inter cbp");
  }
  for (int first = 0; first < 6; ++first)
    for (int second = 0; second < 6; ++second) {
      const int n = IntraPairCodeTable[first][second];
      EXPECT_EQ(IntraPairByCodeTable[n][0], first);
      EXPECT_EQ(IntraPairByCodeTable[n][1], second);
    }
  for (int v = -300; v <= 300; ++v) expect_unmaps(UnmapSignedValue, v > 0 ? 2 * v - 1 : -2 * v, v, -1, "signed");
  // The last two numbers are the ends of the 33-bit codewords, with info 0 and info 65535.
  for (int n : {0, 1, 2, 7, 1000, (1 << 16) - 1, (1 << 17) - 2}) expect_unmaps(UnmapUnsignedValue, n, n, -1, "unsigned");

  struct Kind {
    const LevelRunTable* table;
    void (*unmap)(int, int, int*, int*);
    const char* name;
  };
  // Levels up to 40 in magnitude run past the tables, so both table codes and escapes are decoded.
  for (const Kind& k : {Kind{&kLevelRunSingleScan, UnmapLevelRunSingleScan, "single"},
                        Kind{&kLevelRunDoubleScan, UnmapLevelRunDoubleScan, "double"},
                        Kind{&kLevelRunChromaDC, UnmapLevelRunChromaDC, "chroma dc"}})
    for (int run = 0; run < k.table->runs; ++run)
      for (int level = -40; level <= 40; ++level)
        if (level != 0) expect_unmaps(k.unmap, level_run_code(*k.table, level, run), level, run, k.name);
}

TEST(UvlcDecode, KnownCodewords) {
  int a = -9, b = -9;
  UnmapLevelRunSingleScan(11, 0, &a, &b);  // escape: 2^0 + maxlev 4
  EXPECT_EQ(a, 5);
  EXPECT_EQ(b, 0);
  UnmapLevelRunSingleScan(11, 1, &a, &b);
  EXPECT_EQ(a, -5);
  UnmapLevelRunSingleScan(1, 0, &a, &b);  // end of the block's list
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 0);
  UnmapSignedValue(1, 0, &a, &b);
  EXPECT_EQ(a, 0);
  UnmapSignedValue(3, 1, &a, &b);
  EXPECT_EQ(a, -1);
}

TEST(UvlcDecode, CodeNumbersBeyondATableGiveZero) {
  int a = -9, b = 0;
  int bit_len, info;
  codeword_of(48, &bit_len, &info);
  UnmapIntraCBP(bit_len, info, &a, &b);
  EXPECT_EQ(a, 0);
  codeword_of(1 << 16, &bit_len, &info);
  UnmapInterCBP(bit_len, info, &a, &b);
  EXPECT_EQ(a, 0);
}
