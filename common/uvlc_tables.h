// The UVLC mapping tables: value -> code number for coded block patterns,
// intra mode pairs and level/run pairs. The decoder's inverses are derived
// from these so that every mapped value comes back unchanged.
#pragma once

namespace h26l {

// Code number of a coded block pattern 0..47, [cbp][0 intra, 1 inter].
extern const int CBPCodeTable[48][2];

// Code number of a pair of intra 4x4 mode ranks, [first][second].
extern const int IntraPairCodeTable[6][6];

// One level/run code family: the largest table level per run and the odd
// table code numbers T[level][run] for levels 1..maxlev[run].
struct LevelRunTable {
  int runs;            // number of runs (16, 8 or 4)
  int maxlev[16];      // maxlev[run]
  int code[10][16];    // code[level][run], level 1..9
  int escape_stride;   // code numbers per escape level step (16, 8, 4)
  int escape_offset;   // added run offset of the escape (0, 8, 0)
};

extern const LevelRunTable kLevelRunSingleScan;  // 16 coefficients
extern const LevelRunTable kLevelRunDoubleScan;  // one pass of 8
extern const LevelRunTable kLevelRunChromaDC;    // 2x2 chroma DC

}  // namespace h26l
