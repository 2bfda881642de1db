// Ranks by which intra 4x4 modes are coded, given the modes of the upper and
// left neighbour blocks (-1 = unavailable, hence the +1 on both indices).
#pragma once

namespace h26l {

// [up + 1][left + 1][mode] -> rank 0..5 (encoder).
extern const int IntraModeRankTable[7][7][6];
// [up + 1][left + 1][rank] -> mode 0..5 (decoder); the inverse of the rank
// table over the modes the neighbours admit, 0 for ranks no such mode has.
extern const int IntraModeByRankTable[7][7][6];

}  // namespace h26l
