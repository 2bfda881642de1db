#include <gtest/gtest.h>

#include "encoder/distortion.h"

using namespace enc;

TEST(Distortion, Satd4x4) {
  int ones[4][4];
  for (auto& row : ones)
    for (int& v : row) v = 1;
  EXPECT_EQ(SATD4x4(1, ones), 8);   // single coefficient 16, halved
  EXPECT_EQ(SATD4x4(0, ones), 16);  // plain sum of differences

  int impulse[4][4] = {};
  impulse[1][2] = -3;  // spreads to 16 coefficients of magnitude 3
  EXPECT_EQ(SATD4x4(1, impulse), 24);
  EXPECT_EQ(SATD4x4(0, impulse), 3);
}
