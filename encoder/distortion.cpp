/*
 * Measures how far two blocks differ, either through the shared SAD kernels or by summing
 * table-looked-up squares.
 */
#include "encoder/distortion.h"

#include <cstdlib>

#include "common/kernels.h"
#include "encoder/global.h"

namespace enc {

int SATD4x4(int use_hadamard, const int diff[4][4]) {
  const h26l::SadKernels& k = h26l::sad_kernels();
  return use_hadamard ? k.satd_residual(&diff[0][0], 4, 4, 4) : k.sad_residual(&diff[0][0], 4, 4, 4);
}

int SquaredError(const h26l::Array2D<h26l::byte>& a, const h26l::Array2D<h26l::byte>& b, int x, int y, int w, int h) {
  int sum = 0;
  for (int j = 0; j < h; ++j) {
    const h26l::byte* p = &a[y + j][x];
    const h26l::byte* q = &b[y + j][x];
    // The table is indexed by magnitude, 0..255, so differences of 3 and -4 add 9 and 16.
    for (int i = 0; i < w; ++i) sum += img->square_table[std::abs(p[i] - q[i])];
  }
  return sum;
}

}  // namespace enc
