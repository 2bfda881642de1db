// Random sample planes for the tests of the prediction paths.
#pragma once

#include <random>

#include "common/memory.h"

namespace plane_test {

inline h26l::Array2D<h26l::byte> random_plane(int w, int h, unsigned seed) {
  h26l::Array2D<h26l::byte> p;
  h26l::get_mem2D(p, h, w);
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> any(0, 255);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p[y][x] = static_cast<h26l::byte>(any(rng));
  return p;
}

}  // namespace plane_test
