/*
 * Maps a codeword's length and info field back to values, by arithmetic for plain numbers and by
 * table for block patterns and short level/run codes. The three level/run functions share
 * unmap_level_run and differ only in the tables and bit-field widths they pass. It reads the
 * forward tables' maxlev, so both directions must use the same ones.
 */
#include "common/uvlc_decode.h"

#include "common/uvlc_tables.h"

namespace h26l {

const std::uint8_t CBPByCodeTable[48][2] = {
    {47, 0},  {31, 16}, {15, 1},  {0, 2},   {23, 4},  {27, 8},  {29, 32}, {30, 3},  {7, 5},   {11, 10},
    {13, 12}, {14, 15}, {39, 47}, {43, 7},  {45, 11}, {46, 13}, {16, 14}, {3, 6},   {5, 9},   {10, 31},
    {12, 35}, {19, 37}, {21, 42}, {26, 44}, {28, 33}, {35, 34}, {37, 36}, {42, 40}, {44, 39}, {1, 43},
    {2, 45},  {4, 46},  {8, 17},  {17, 18}, {18, 20}, {20, 24}, {24, 19}, {6, 21},  {9, 26},  {22, 28},
    {25, 23}, {32, 27}, {33, 29}, {34, 30}, {36, 22}, {40, 25}, {38, 38}, {41, 41},
};

const std::uint8_t IntraPairByCodeTable[36][2] = {
    {0, 0}, {1, 0}, {0, 1}, {0, 2}, {1, 1}, {2, 0}, {3, 0}, {2, 1}, {1, 2}, {0, 3}, {0, 4}, {1, 3},
    {2, 2}, {3, 1}, {4, 0}, {5, 0}, {4, 1}, {3, 2}, {2, 3}, {1, 4}, {0, 5}, {1, 5}, {2, 4}, {3, 3},
    {4, 2}, {5, 1}, {5, 2}, {4, 3}, {3, 4}, {2, 5}, {3, 5}, {4, 4}, {5, 3}, {5, 4}, {4, 5}, {5, 5},
};

// Rows by codeword length 3 (and 1), 5, 7, 9; the column is info/2.
const LevelRun LevelRunSingleScanByCode[4][8] = {
    {{1, 0}},
    {{1, 1}, {1, 2}},
    {{2, 0}, {1, 3}, {1, 4}, {1, 5}},
    {{3, 0}, {2, 1}, {2, 2}, {1, 6}, {1, 7}, {1, 8}, {1, 9}, {4, 0}},
};

const LevelRun LevelRunDoubleScanByCode[4][8] = {
    {{1, 0}},
    {{1, 1}, {2, 0}},
    {{1, 2}, {3, 0}, {4, 0}, {5, 0}},
    {{1, 3}, {1, 4}, {2, 1}, {3, 1}, {6, 0}, {7, 0}, {8, 0}, {9, 0}},
};

const LevelRun LevelRunChromaDCByCode[2][2] = {
    {{1, 0}},
    {{2, 0}, {1, 1}},
};

void UnmapUnsignedValue(int bit_len, int info, int* value_a, int*) { *value_a = CodeNumber(bit_len, info); }

// info + x is the code number plus 1, and its lowest bit is the sign. Length 5 with info 1 gives x
// = 4, magnitude 2 and the value -2; length 1 gives 0.
void UnmapSignedValue(int bit_len, int info, int* value_a, int*) {
  const int x = 1 << (bit_len / 2);
  const int magnitude = (info + x) / 2;
  *value_a = ((info ^ x) & 1) ? -magnitude : magnitude;
}

// An 11-bit codeword can already overrun the table: info 17 makes code number 48, which yields 0.
static int cbp_by_code(int bit_len, int info, int column) {
  const int m = CodeNumber(bit_len, info);
  return m < 48 ? CBPByCodeTable[m][column] : 0;
}

void UnmapIntraCBP(int bit_len, int info, int* value_a, int*) { *value_a = cbp_by_code(bit_len, info, 0); }
void UnmapInterCBP(int bit_len, int info, int* value_a, int*) { *value_a = cbp_by_code(bit_len, info, 1); }

// Escapes: a codeword longer than the table codes carries the run in its low
// info bits (above the sign bit) and the level step above maxlev in the rest.
static void unmap_level_run(int bit_len, int info, int* level, int* run, const LevelRunTable& forward,
                            const LevelRun* by_code, int columns, int table_bits, int run_mask, int level_bits,
                            int base_shift, int base_adjust) {
  // The one-bit codeword is the end of a list, and it has no table row: the index below would be
  // negative.
  if (bit_len <= 1) {
    *level = 0;
    *run = 0;
    return;
  }
  int magnitude;
  if (bit_len > table_bits) {
    *run = (info >> 1) & run_mask;
    magnitude = (1 << (bit_len / 2 - base_shift)) + forward.maxlev[*run] + (info >> level_bits) + base_adjust;
  } else {
    // The lowest info bit is the sign, so info / 2 selects the column. In the single scan, length
    // 7 with info 3 reads row 2, column 1, the pair {1, 3}: level -1 after a run of 3.
    const LevelRun pair = by_code[(bit_len / 2 - 1) * columns + info / 2];
    *run = pair.run;
    magnitude = pair.level;
  }
  *level = (info & 1) ? -magnitude : magnitude;
}

// Escapes start at 11 bits, with four run bits and the sign filling info. That length gives maxlev
// + 1; 13 bits give maxlev + 2 or + 3.
void UnmapLevelRunSingleScan(int bit_len, int info, int* value_a, int* value_b) {
  unmap_level_run(bit_len, info, value_a, value_b, kLevelRunSingleScan, &LevelRunSingleScanByCode[0][0], 8, 9, 15,
                  5, 5, 0);
}

// Three run bits leave one level bit in the shortest escape of 11 bits. Its base is 2, so the
// adjustment of -1 makes the steps start at maxlev + 1.
void UnmapLevelRunDoubleScan(int bit_len, int info, int* value_a, int* value_b) {
  unmap_level_run(bit_len, info, value_a, value_b, kLevelRunDoubleScan, &LevelRunDoubleScanByCode[0][0], 8, 9, 7, 4,
                  4, -1);
}

// Table codes end at 5 bits here. A 7-bit escape holds two run bits and the sign, and means maxlev
// + 1.
void UnmapLevelRunChromaDC(int bit_len, int info, int* value_a, int* value_b) {
  unmap_level_run(bit_len, info, value_a, value_b, kLevelRunChromaDC, &LevelRunChromaDCByCode[0][0], 2, 5, 3, 3, 3, 0);
}

}  // namespace h26l
