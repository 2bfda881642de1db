#include "encoder/distortion.h"

#include <cstdlib>

namespace enc {

void Hadamard4x4(const int in[4][4], int out[4][4]) {
  int m[4][4];
  for (int i = 0; i < 4; ++i) {
    const int s01 = in[i][0] + in[i][1], d01 = in[i][0] - in[i][1];
    const int s23 = in[i][2] + in[i][3], d23 = in[i][2] - in[i][3];
    m[i][0] = s01 + s23;
    m[i][1] = s01 - s23;
    m[i][2] = d01 - d23;
    m[i][3] = d01 + d23;
  }
  for (int j = 0; j < 4; ++j) {
    const int s01 = m[0][j] + m[1][j], d01 = m[0][j] - m[1][j];
    const int s23 = m[2][j] + m[3][j], d23 = m[2][j] - m[3][j];
    out[0][j] = s01 + s23;
    out[1][j] = s01 - s23;
    out[2][j] = d01 - d23;
    out[3][j] = d01 + d23;
  }
}

int SATD4x4(int use_hadamard, const int diff[4][4]) {
  int sum = 0;
  if (!use_hadamard) {
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) sum += std::abs(diff[i][j]);
    return sum;
  }
  int t[4][4];
  Hadamard4x4(diff, t);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) sum += std::abs(t[i][j]);
  return sum / 2;
}

}  // namespace enc
