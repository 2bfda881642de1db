#include "common/intra_pred.h"

#include <algorithm>
#include <cstddef>

namespace h26l {
namespace {

constexpr int kMissingSample = 128;

// The samples above and left of an n x n block and the corner above-left.
template <int N>
struct Edges {
  int up[N];
  int left[N];
  int corner;
  bool has_up;
  bool has_left;
};

template <int N>
Edges<N> gather_edges(const std::uint8_t* plane, int stride, int x0, int y0, bool up, bool left) {
  Edges<N> e;
  e.has_up = up && y0 > 0;
  e.has_left = left && x0 > 0;
  const std::ptrdiff_t row = stride;
  if (e.has_up) {
    const std::uint8_t* above = plane + (y0 - 1) * row + x0;
    for (int i = 0; i < N; ++i) e.up[i] = above[i];
  } else {
    std::fill(e.up, e.up + N, kMissingSample);
  }
  if (e.has_left) {
    const std::uint8_t* beside = plane + y0 * row + x0 - 1;
    for (int j = 0; j < N; ++j) e.left[j] = beside[j * row];
  } else {
    std::fill(e.left, e.left + N, kMissingSample);
  }
  e.corner = e.has_up && e.has_left ? plane[(y0 - 1) * row + x0 - 1] : kMissingSample;
  return e;
}

int sum(const int* v, int n) {
  int s = 0;
  for (int i = 0; i < n; ++i) s += v[i];
  return s;
}

// DC of an n x n block (n = 2^log2n) from the edge sums: both edges
// (sum + n) / 2n, one edge (sum + n/2) / n, none 128.
int dc_value(bool has_up, int sum_up, bool has_left, int sum_left, int log2n) {
  if (has_up && has_left) return (sum_up + sum_left + (1 << log2n)) >> (log2n + 1);
  if (has_up) return (sum_up + (1 << (log2n - 1))) >> log2n;
  if (has_left) return (sum_left + (1 << (log2n - 1))) >> log2n;
  return kMissingSample;
}

// The diagonal prediction from one edge e, t[row][column], with
// A(i, j) = (e[i] + e[j]) / 2. Mode 1 reads it over the upper edge, mode 5
// transposed over the left edge.
void diagonal_from_edge(const int* e, int (&t)[4][4]) {
  const auto a = [e](int i, int j) { return (e[i] + e[j]) >> 1; };
  const int rows[4][4] = {
      {a(0, 1), a(1, 2), a(2, 3), e[3]},
      {e[1], e[2], e[3], e[3]},
      {a(1, 2), a(2, 3), e[3], e[3]},
      {e[2], e[3], e[3], e[3]},
  };
  std::copy(&rows[0][0], &rows[0][0] + 16, &t[0][0]);
}

// put(x, y, value(x, y)) over an n x n block.
template <class Value, class Put>
void fill_block(int n, Value&& value, Put&& put) {
  for (int x = 0; x < n; ++x)
    for (int y = 0; y < n; ++y) put(x, y, value(x, y));
}

// Writes the 4x4 prediction of mode through put(x, y, value); false for a
// mode outside 0..5.
template <class Put>
bool predict4x4(const Edges<4>& e, int mode, Put&& put) {
  const int* u = e.up;
  const int* l = e.left;
  int t[4][4];
  switch (mode) {
    case 0: {
      const int dc = dc_value(e.has_up, sum(u, 4), e.has_left, sum(l, 4), 2);
      fill_block(4, [dc](int, int) { return dc; }, put);
      return true;
    }
    case 1:
      diagonal_from_edge(u, t);
      fill_block(4, [&t](int x, int y) { return t[y][x]; }, put);
      return true;
    case 2:
      fill_block(4, [u](int x, int) { return u[x]; }, put);
      return true;
    case 3: {
      const int q = e.corner;
      // d[x - y + 3] along the diagonals from bottom-left to top-right.
      const int d[7] = {
          (l[1] + 2 * l[2] + l[3] + 2) >> 2, (l[0] + 2 * l[1] + l[2] + 2) >> 2, (q + 2 * l[0] + l[1] + 2) >> 2,
          (l[0] + 2 * q + u[0] + 2) >> 2,    (q + 2 * u[0] + u[1] + 2) >> 2,    (u[0] + 2 * u[1] + u[2] + 2) >> 2,
          (u[1] + 2 * u[2] + u[3] + 2) >> 2,
      };
      fill_block(4, [&d](int x, int y) { return d[x - y + 3]; }, put);
      return true;
    }
    case 4:
      fill_block(4, [l](int, int y) { return l[y]; }, put);
      return true;
    case 5:
      diagonal_from_edge(l, t);
      fill_block(4, [&t](int x, int y) { return t[x][y]; }, put);
      return true;
    default:
      return false;
  }
}

// Writes the 16x16 prediction of mode into pred; false for a mode outside
// 0..3.
bool predict16x16(const Edges<16>& e, int mode, MacroblockBlock& pred) {
  const int* u = e.up;
  const int* l = e.left;
  const auto put = [&pred](int x, int y, int v) { pred[x][y] = v; };
  switch (mode) {
    case 0:
      fill_block(16, [u](int x, int) { return u[x]; }, put);
      return true;
    case 1:
      fill_block(16, [l](int, int y) { return l[y]; }, put);
      return true;
    case 2: {
      const int dc = dc_value(e.has_up, sum(u, 16), e.has_left, sum(l, 16), 4);
      fill_block(16, [dc](int, int) { return dc; }, put);
      return true;
    }
    case 3: {
      // Index -1 of either edge is the corner sample.
      const auto up_at = [&e](int i) { return i < 0 ? e.corner : e.up[i]; };
      const auto left_at = [&e](int j) { return j < 0 ? e.corner : e.left[j]; };
      int h = 0, v = 0;
      for (int k = 1; k <= 8; ++k) {
        h += k * (up_at(7 + k) - up_at(7 - k));
        v += k * (left_at(7 + k) - left_at(7 - k));
      }
      const int b = 5 * (h / 4) / 16;  // truncating toward zero
      const int c = 5 * (v / 4) / 16;
      const int a = 16 * (u[15] + l[15]);
      // Floor and truncation of the division by 32 differ only below zero,
      // which clips to 0 either way.
      fill_block(16, [a, b, c](int x, int y) { return std::clamp((a + b * (x - 7) + c * (y - 7) + 16) >> 5, 0, 255); },
                 put);
      return true;
    }
    default:
      return false;
  }
}

// The edges each mode needs before the mode decision may choose it.
struct EdgeNeeds {
  bool up;
  bool left;
};
constexpr EdgeNeeds kIntra4x4Needs[kIntra4x4ModeCount] = {
    {false, false}, {true, true}, {true, false}, {true, true}, {false, true}, {true, true}};
constexpr EdgeNeeds kIntra16x16Needs[kIntra16x16ModeCount] = {{true, false}, {false, true}, {false, false}, {true, true}};

bool admitted(const EdgeNeeds* needs, int count, int mode, bool up, bool left) {
  if (mode < 0 || mode >= count) return false;
  return (up || !needs[mode].up) && (left || !needs[mode].left);
}

}  // namespace

bool intra4x4_mode_admitted(int mode, bool up, bool left) {
  return admitted(kIntra4x4Needs, kIntra4x4ModeCount, mode, up, left);
}

bool intra16x16_mode_admitted(int mode, bool up, bool left) {
  return admitted(kIntra16x16Needs, kIntra16x16ModeCount, mode, up, left);
}

void predict_intra4x4_modes(const std::uint8_t* plane, int stride, int x0, int y0, bool up, bool left,
                            Block4x4 (&pred)[kIntra4x4ModeCount]) {
  const Edges<4> e = gather_edges<4>(plane, stride, x0, y0, up, left);
  for (int mode = 0; mode < kIntra4x4ModeCount; ++mode)
    predict4x4(e, mode, [&pred, mode](int x, int y, int v) { pred[mode][x][y] = v; });
}

bool predict_intra4x4(const std::uint8_t* plane, int stride, int x0, int y0, bool up, bool left, int mode,
                      MacroblockBlock& pred, int ioff, int joff) {
  if (mode < 0 || mode >= kIntra4x4ModeCount) return false;
  const Edges<4> e = gather_edges<4>(plane, stride, x0, y0, up, left);
  return predict4x4(e, mode, [&pred, ioff, joff](int x, int y, int v) { pred[ioff + x][joff + y] = v; });
}

void predict_intra16x16_modes(const std::uint8_t* plane, int stride, int x0, int y0, bool up, bool left,
                              MacroblockBlock (&pred)[kIntra16x16ModeCount]) {
  const Edges<16> e = gather_edges<16>(plane, stride, x0, y0, up, left);
  for (int mode = 0; mode < kIntra16x16ModeCount; ++mode) predict16x16(e, mode, pred[mode]);
}

bool predict_intra16x16(const std::uint8_t* plane, int stride, int x0, int y0, bool up, bool left, int mode,
                        MacroblockBlock& pred) {
  if (mode < 0 || mode >= kIntra16x16ModeCount) return false;
  return predict16x16(gather_edges<16>(plane, stride, x0, y0, up, left), mode, pred);
}

void predict_chroma_dc(const std::uint8_t* plane, int stride, int x0, int y0, bool up, bool left,
                       MacroblockBlock& pred) {
  const Edges<8> e = gather_edges<8>(plane, stride, x0, y0, up, left);
  const int su0 = sum(e.up, 4), su1 = sum(e.up + 4, 4);
  const int sl0 = sum(e.left, 4), sl1 = sum(e.left + 4, 4);
  const bool u = e.has_up, l = e.has_left;
  // Each quadrant takes the edges next to it; the off-diagonal quadrants
  // prefer their own outer edge (upper for top-right, left for bottom-left).
  int q[2][2];  // [qx][qy]
  q[0][0] = dc_value(u, su0, l, sl0, 2);
  q[1][0] = u ? dc_value(true, su1, false, 0, 2) : dc_value(false, 0, l, sl0, 2);
  q[0][1] = l ? dc_value(false, 0, true, sl1, 2) : dc_value(u, su0, false, 0, 2);
  q[1][1] = dc_value(u, su1, l, sl1, 2);
  for (int x = 0; x < 8; ++x)
    for (int y = 0; y < 8; ++y) pred[x][y] = q[x / 4][y / 4];
}

}  // namespace h26l
