// The cases both programs' deblocking adapters are tested with: macroblock 1
// of the top row next to macroblock 0 of another slice, both inter without
// levels, flat 100 | 110 in luma and chroma. The macroblock edge is filtered
// (normal filter, c = (lp + lq) >> 1) exactly when the vectors across it
// differ by 4 stored units in a component or the references differ, whatever
// the vector resolution.
#pragma once

#include <gtest/gtest.h>

#include "common/memory.h"

namespace deblock_adapter_test {

struct StepCase {
  int dx, dy;     // vector of the current macroblock's blocks; the left one's is (0, 0)
  int other_ref;  // reference of the left macroblock's blocks; the current one's is 0
  bool filtered;
};

inline constexpr StepCase kStepCases[] = {
    {3, 0, 0, false}, {4, 0, 0, true}, {0, -4, 0, true}, {-3, 3, 0, false}, {0, 0, 1, true},
};

inline void FillTwoFlatMacroblocks(h26l::Array2D<h26l::byte>& luma, h26l::Array3D<h26l::byte>& chroma) {
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 32; ++x) luma[y][x] = x < 16 ? 100 : 110;
  for (int uv = 0; uv < 2; ++uv)
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 16; ++x) chroma[uv][y][x] = x < 8 ? 100 : 110;
}

inline void ExpectMacroblockEdge(const h26l::Array2D<h26l::byte>& luma, const h26l::Array3D<h26l::byte>& chroma,
                                 bool filtered) {
  for (int y = 0; y < 16; ++y) {
    ASSERT_EQ(luma[y][15], filtered ? 103 : 100) << "row " << y;
    ASSERT_EQ(luma[y][16], filtered ? 107 : 110) << "row " << y;
    ASSERT_EQ(luma[y][17], 110) << "row " << y;
  }
  for (int uv = 0; uv < 2; ++uv)
    for (int y = 0; y < 8; ++y) {
      ASSERT_EQ(chroma[uv][y][7], filtered ? 103 : 100) << "chroma " << uv << " row " << y;
      ASSERT_EQ(chroma[uv][y][8], filtered ? 107 : 110) << "chroma " << uv << " row " << y;
    }
}

}  // namespace deblock_adapter_test
