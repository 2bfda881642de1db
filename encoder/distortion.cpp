#include "encoder/distortion.h"

#include <cstdlib>

namespace enc {

int SATD4x4(int use_hadamard, const int diff[4][4]) {
  int sum = 0;
  if (!use_hadamard) {
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) sum += std::abs(diff[i][j]);
    return sum;
  }
  int m[4][4];
  for (int i = 0; i < 4; ++i) {
    const int s01 = diff[i][0] + diff[i][1], d01 = diff[i][0] - diff[i][1];
    const int s23 = diff[i][2] + diff[i][3], d23 = diff[i][2] - diff[i][3];
    m[i][0] = s01 + s23;
    m[i][1] = s01 - s23;
    m[i][2] = d01 - d23;
    m[i][3] = d01 + d23;
  }
  for (int j = 0; j < 4; ++j) {
    const int s01 = m[0][j] + m[1][j], d01 = m[0][j] - m[1][j];
    const int s23 = m[2][j] + m[3][j], d23 = m[2][j] - m[3][j];
    sum += std::abs(s01 + s23) + std::abs(s01 - s23) + std::abs(d01 - d23) + std::abs(d01 + d23);
  }
  return sum / 2;
}

}  // namespace enc
