// Quantiser tables, coefficient scans and the coefficient-cost table that the
// encoder and the decoder both hold.
#pragma once

namespace h26l {

inline constexpr int kQPCount = 32;  // quantiser values 0..31

// Quantisation works in units of 2^20; levels are rounded with an offset
// that depends on the picture type (intra 16x16 luma always takes the I one).
inline constexpr int kQuantShift = 20;
inline constexpr int kQuantHalfScale = 1 << 19;
inline constexpr int kQuantOffsetIntra = 349525;  // 2^20 / 3: I pictures, intra 16x16 luma
inline constexpr int kQuantOffsetInter = 174762;  // 2^20 / 6: P, SP and B pictures

// Quantisation and dequantisation multipliers by quantiser.
extern const int QuantTable[kQPCount];
extern const int DequantTable[kQPCount];

// Chroma quantiser by luma quantiser.
extern const int ChromaQPTable[kQPCount];

// A coefficient position within a 4x4 block: x the column, y the row.
struct ScanPos {
  int x;
  int y;
};

// Zig-zag scan of the 16 coefficients of a 4x4 block; positions 1..15 are
// the AC scan of blocks whose DC is coded apart.
extern const ScanPos SingleScan[16];

// The two passes of 8 positions of the double scan.
extern const ScanPos DoubleScan[2][8];

// Cost of a level of magnitude 1 by its run; any larger level costs
// kCostLargeLevel, which keeps its block whatever the threshold.
extern const int CoeffCostTable[16];
inline constexpr int kCostLargeLevel = 999999;

}  // namespace h26l
