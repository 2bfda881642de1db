/*
 * Measures a 4x4 block of differences by summing magnitudes, taken directly or after a Hadamard
 * transform, whose sum is halved.
 */
#include "encoder/distortion.h"

#include <cstdlib>

#include "common/kernels.h"

namespace enc {

int SATD4x4(int use_hadamard, const int diff[4][4]) {
  int sum = 0;
  if (!use_hadamard) {
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) sum += std::abs(diff[i][j]);
    return sum;
  }
  int t[4][4];
  h26l::hadamard4x4(diff, t);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) sum += std::abs(t[i][j]);
  return sum / 2;
}

}  // namespace enc
