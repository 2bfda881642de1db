// Reading side of UVLC: the inverse mapping tables and the functions that turn
// a codeword (length and info field) back into the values the encoder mapped.
// Every value the forward tables of uvlc_tables.h map comes back unchanged.
#pragma once

#include <cstdint>

namespace h26l {

// Longest codeword a reader accepts: 16 info bits, 33 bits in all.
inline constexpr int kMaxCodewordBits = 33;

// Coded block pattern of a code number 0..47, [code][0 intra, 1 inter].
extern const std::uint8_t CBPByCodeTable[48][2];

// The two intra 4x4 mode ranks (first block, second block) of a code number 0..35.
extern const std::uint8_t IntraPairByCodeTable[36][2];

// A decoded level/run pair.
struct LevelRun {
  std::int8_t level;
  std::int8_t run;
};

// Level/run pairs of the table codes of codewords up to 9 bits (single and
// double scan) or 5 bits (chroma DC), [bit_len/2 - 1][info/2].
extern const LevelRun LevelRunSingleScanByCode[4][8];
extern const LevelRun LevelRunDoubleScanByCode[4][8];
extern const LevelRun LevelRunChromaDCByCode[2][2];

// Code number of a codeword of bit_len bits (odd, at most kMaxCodewordBits)
// with the given info field.
inline int CodeNumber(int bit_len, int info) { return (1 << (bit_len / 2)) + info - 1; }

// The decoder's UVLC mappings (bit_len, info) -> (value_a, value_b). The
// callers pass codewords of at most kMaxCodewordBits bits; code numbers beyond
// a table's range give 0 instead of indexing past it.
void UnmapUnsignedValue(int bit_len, int info, int* value_a, int* value_b);
void UnmapSignedValue(int bit_len, int info, int* value_a, int* value_b);
void UnmapIntraCBP(int bit_len, int info, int* value_a, int* value_b);
void UnmapInterCBP(int bit_len, int info, int* value_a, int* value_b);
void UnmapLevelRunSingleScan(int bit_len, int info, int* value_a, int* value_b);
void UnmapLevelRunDoubleScan(int bit_len, int info, int* value_a, int* value_b);
void UnmapLevelRunChromaDC(int bit_len, int info, int* value_a, int* value_b);

}  // namespace h26l
