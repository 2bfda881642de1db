// Intra prediction: the six 4x4 luma modes, the four 16x16 luma modes and
// the DC prediction of an 8x8 chroma block, shared by encoder and decoder.
//
// Edge samples are read from the plane being reconstructed (plane points at
// sample (0, 0), stride samples per row); x0, y0 is the block's top-left
// sample. Which edges may be used is the caller's decision (slices,
// constrained intra prediction) and comes in as up / left. An edge that is
// unavailable, or that would lie outside the picture, is never read: its
// samples count as 128. The predictors that test availability (the DC modes)
// still see it as missing; the others use the 128s, which the mode rules
// never let a valid stream reach.
//
// Predictions are written [x][y] (x the column, y the row).
#pragma once

#include <cstdint>

#include "common/transform.h"

namespace h26l {

inline constexpr int kIntra4x4ModeCount = 6;    // 0 DC, 1 diagonal from the upper row, 2 vertical,
                                                // 3 diagonal from both edges, 4 horizontal,
                                                // 5 diagonal from the left column
inline constexpr int kIntra16x16ModeCount = 4;  // 0 vertical, 1 horizontal, 2 DC, 3 plane

// The modes the mode decision may choose for the edges it has: intra 4x4
// mode 0 always, 2 with the upper edge, 4 with the left edge, 1, 3 and 5
// with both; intra 16x16 mode 2 always, 0 with the upper, 1 with the left,
// 3 with both.
bool intra4x4_mode_admitted(int mode, bool up, bool left);
bool intra16x16_mode_admitted(int mode, bool up, bool left);

// All six 4x4 predictions of the block at (x0, y0), pred[mode][x][y].
void predict_intra4x4_modes(const std::uint8_t* plane, int stride, int x0, int y0, bool up, bool left,
                            Block4x4 (&pred)[kIntra4x4ModeCount]);

// One 4x4 prediction into pred(ioff + x, joff + y); false (nothing written)
// for a mode outside 0..5.
bool predict_intra4x4(const std::uint8_t* plane, int stride, int x0, int y0, bool up, bool left, int mode,
                      MacroblockBlock& pred, int ioff, int joff);

// All four 16x16 predictions of the macroblock at (x0, y0), pred[mode][x][y].
void predict_intra16x16_modes(const std::uint8_t* plane, int stride, int x0, int y0, bool up, bool left,
                              MacroblockBlock (&pred)[kIntra16x16ModeCount]);

// One 16x16 prediction into pred; false (nothing written) for a mode
// outside 0..3.
bool predict_intra16x16(const std::uint8_t* plane, int stride, int x0, int y0, bool up, bool left, int mode,
                        MacroblockBlock& pred);

// DC prediction of the 8x8 chroma block at (x0, y0) of a chroma plane into
// pred(0..7, 0..7): one value per 4x4 quadrant.
void predict_chroma_dc(const std::uint8_t* plane, int stride, int x0, int y0, bool up, bool left,
                       MacroblockBlock& pred);

}  // namespace h26l
