// UVLC code number <-> codeword arithmetic shared by both programs.
//
// A code number n >= 0 has k = floor(log2(n+1)) information bits and is sent
// as a codeword of 2k+1 bits: for j = k-1 down to 0 a zero bit followed by bit
// j of info = n+1-2^k, then a final one bit. Codewords are at most 33 bits
// (k <= 16), so the largest code number is 2^17-2.
#pragma once

#include <cstdint>

#include "common/uvlc_tables.h"

namespace h26l {

inline constexpr int kMaxInfoBits = 16;
inline constexpr int kMaxCodeNumber = (1 << (kMaxInfoBits + 1)) - 2;  // 131070
inline constexpr int kMaxCodewordBits = 2 * kMaxInfoBits + 1;         // 33

// Sets bit_len and info of code number n and returns 2^k. A code number outside
// 0..kMaxCodeNumber has no codeword: the program ends with code 600.
int MapCodeNumber(int n, int* bit_len, int* info);

// The codeword as an integer whose bit bit_len-1 is the first bit sent.
std::int64_t BuildCodeword(int bit_len, int info);

// The code number of a codeword of bit_len bits carrying info.
int CodeNumberFromCodeword(int bit_len, int info);

// Signed values 0, 1, -1, 2, -2 ... <-> code numbers 0, 1, 2, 3, 4 ...
int SignedCodeNumber(int value);
int SignedValueFromCodeNumber(int n);

// Code number of a level/run pair in one code family: 0 for level 0 (the end
// of a list), the table code (plus 1 for a negative level) while |level| is
// within the run's table, otherwise the escape above every table code.
int LevelRunCodeNumber(const LevelRunTable& table, int level, int run);

}  // namespace h26l
