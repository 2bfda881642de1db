/*
 * Checks the mode-to-rank and rank-to-mode tables against each other for every neighbour pair,
 * then pins three entries, since a round trip alone would accept a consistently wrong order.
 */
#include <gtest/gtest.h>

#include "common/intra_mode_rank.h"

using namespace h26l;

namespace {
// Modes the decision admits for the given neighbour modes (-1 = unavailable).
bool admitted(int mode, int up, int left) {
  switch (mode) {
    case 0: return true;
    case 2: return up >= 0;
    case 4: return left >= 0;
    default: return up >= 0 && left >= 0;
  }
}
}  // namespace

TEST(IntraModeRank, DecoderTableInvertsEncoderRanksOverAdmittedModes) {
  for (int up = -1; up <= 5; ++up)
    for (int left = -1; left <= 5; ++left)
      for (int mode = 0; mode < 6; ++mode) {
        if (!admitted(mode, up, left)) continue;
        // The +1 puts an unavailable neighbour (-1) at index 0, so modes 0..5 use indices 1..6.
        const int rank = IntraModeRankTable[up + 1][left + 1][mode];
        EXPECT_EQ(IntraModeByRankTable[up + 1][left + 1][rank], mode) << up << " " << left << " " << mode;
      }
}

TEST(IntraModeRank, SpotValues) {
  EXPECT_EQ(IntraModeRankTable[1][1][2], 5);  // up 0, left 0, mode 2
  EXPECT_EQ(IntraModeRankTable[0][6][4], 2);  // up unavailable, left 5, mode 4
  // Up 3, left 5: rank 1 decodes to mode 3.
  EXPECT_EQ(IntraModeByRankTable[4][6][1], 3);
}
