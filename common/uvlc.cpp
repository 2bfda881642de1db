/*
 * Converts values to UVLC code numbers and code numbers to codewords, in closed form except for
 * the level/run tables. A value is mapped to its number first, then MapCodeNumber yields the
 * length and info that BuildCodeword interleaves.
 */
#include "common/uvlc.h"

#include <cstdlib>

#include "common/error.h"

namespace h26l {

// For n = 4, k is 2, bit_len 5 and info 1, which BuildCodeword turns into 00011.
int MapCodeNumber(int n, int* bit_len, int* info) {
  if (n < 0 || n > kMaxCodeNumber)
    error_exitf(600, "UVLC code number %d out of range 0..%d", n, kMaxCodeNumber);
  int k = 0;
  for (int x = (n + 1) / 2; x != 0 && k < kMaxInfoBits; x /= 2) ++k;
  *bit_len = 2 * k + 1;
  *info = n + 1 - (1 << k);
  return 1 << k;
}

std::int64_t BuildCodeword(int bit_len, int info) {
  std::int64_t code = 0;
  for (int j = bit_len / 2 - 1; j >= 0; --j) code = (code << 2) | ((info >> j) & 1);
  return (code << 1) | 1;
}

int CodeNumberFromCodeword(int bit_len, int info) { return (1 << (bit_len / 2)) + info - 1; }

int SignedCodeNumber(int value) { return value > 0 ? 2 * value - 1 : -2 * value; }

int SignedValueFromCodeNumber(int n) { return (n & 1) ? (n + 1) / 2 : -(n / 2); }

int LevelRunCodeNumber(const LevelRunTable& table, int level, int run) {
  if (level == 0) return 0;
  const int magnitude = std::abs(level);
  const int sign = level < 0 ? 1 : 0;
  const int maxlev = table.maxlev[run];
  if (magnitude <= maxlev) return table.code[magnitude][run] + sign;
  const int d = magnitude - maxlev;
  // d is at least 1 here. Positive levels get odd numbers and negative ones the next even number,
  // leaving the sign in info's lowest bit.
  return 2 * (table.escape_stride * d + table.escape_offset + run) - 1 + sign;
}

}  // namespace h26l
