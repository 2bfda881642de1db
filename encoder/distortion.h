// Difference measures and small cost tables of the non-RD decisions.
#pragma once

#include "common/memory.h"

namespace enc {

// Integer lambda of the non-RD costs, by QP.
inline constexpr int QpLambdaTable[32] = {1,  1,  1,  1,  2,  2,  2,  2,  3,  3,  3,  4,  4,  4,  5,  6,
                                          6,  7,  8,  9,  10, 11, 13, 14, 16, 17, 20, 23, 25, 29, 32, 36};

// Cost of a 4x4 block of differences (-255..255): with use_hadamard the sum
// of the absolute 4x4 Hadamard coefficients halved (truncating), else the
// sum of absolute differences; through the kernel table (satd_residual,
// sad_residual). The block may be indexed either way round.
int SATD4x4(int use_hadamard, const int diff[4][4]);

// Sum of squared differences of the w x h areas at column x, row y of two
// planes (through img->square_table).
int SquaredError(const h26l::Array2D<h26l::byte>& a, const h26l::Array2D<h26l::byte>& b, int x, int y, int w, int h);

}  // namespace enc
