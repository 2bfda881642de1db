#include "common/motion_comp.h"

#include <algorithm>

#include "common/error.h"

namespace h26l {
namespace {

// A block's reads reach from 4 samples before its origin to 11 after it in
// both directions (taps and the neighbouring cell included).
constexpr int kWindowBefore = 4;
constexpr int kWindowSize = 16;

// Furthest an origin needs to lie outside the picture: beyond it every read
// is the border sample.
constexpr int kFarOutside = 16;

// The border-extended reference around a block origin: `s` points at the
// origin sample and may be read from -4 to +11 in both directions. Inside the
// picture it points into the reference; near or beyond a border the samples
// are gathered into `patch` first.
struct Window {
  const byte* s;
  std::ptrdiff_t stride;
  byte patch[kWindowSize * kWindowSize];
};

void open_window(ConstPlane ref, int x, int y, Window& w) {
  const int x0 = x - kWindowBefore;
  const int y0 = y - kWindowBefore;
  if (x0 >= 0 && y0 >= 0 && x0 + kWindowSize <= ref.width && y0 + kWindowSize <= ref.height) {
    w.s = ref.row(y) + x;
    w.stride = ref.stride;
    return;
  }
  for (int r = 0; r < kWindowSize; ++r) {
    const byte* row = ref.row(std::clamp(y0 + r, 0, ref.height - 1));
    byte* out = w.patch + r * kWindowSize;
    for (int c = 0; c < kWindowSize; ++c) out[c] = row[std::clamp(x0 + c, 0, ref.width - 1)];
  }
  w.stride = kWindowSize;
  w.s = w.patch + kWindowBefore * kWindowSize + kWindowBefore;
}

// ---- quarter-sample references --------------------------------------------

// The half-grid value at half offset (hr, hc), 0..2, from each block sample:
// a full sample, the horizontal half sample b, the vertical half sample h or
// the centre half sample j of the cell that the offset lands in.
void half_grid_block(const byte* s, std::ptrdiff_t stride, int hr, int hc, LumaBlock& out) {
  const byte* base = s + (hr >> 1) * stride + (hc >> 1);
  const bool vertical = hr & 1;
  const bool horizontal = hc & 1;
  if (vertical && horizontal) {
    // Unrounded horizontal sums of the nine rows -2..6, then vertically.
    int sums[9 * 4];
    for (int t = 0; t < 9; ++t) {
      for (int i = 0; i < 4; ++i) sums[t * 4 + i] = six_tap_sum(base + (t - 2) * stride + i, 1);
    }
    for (int j = 0; j < 4; ++j) {
      for (int i = 0; i < 4; ++i) out[i][j] = centre_half_sample(six_tap_sum(sums + (j + 2) * 4 + i, 4));
    }
    return;
  }
  for (int j = 0; j < 4; ++j) {
    const byte* row = base + j * stride;
    for (int i = 0; i < 4; ++i) {
      if (horizontal) {
        out[i][j] = half_sample(six_tap_sum(row + i, 1));
      } else if (vertical) {
        out[i][j] = half_sample(six_tap_sum(row + i, stride));
      } else {
        out[i][j] = row[i];
      }
    }
  }
}

// ---- eighth-sample references ---------------------------------------------

void copy_full_pel_block(const byte* s, std::ptrdiff_t stride, LumaBlock& out) {
  for (int j = 0; j < 4; ++j) {
    for (int i = 0; i < 4; ++i) out[i][j] = s[j * stride + i];
  }
}

void filter_block_horizontal_8tap(const byte* s, std::ptrdiff_t stride, int phase, LumaBlock& out) {
  for (int j = 0; j < 4; ++j) {
    for (int i = 0; i < 4; ++i) out[i][j] = eighth_grid_sample(eighth_tap_sum(phase, s + j * stride + i, 1));
  }
}

void filter_block_vertical_8tap(const byte* s, std::ptrdiff_t stride, int phase, LumaBlock& out) {
  for (int j = 0; j < 4; ++j) {
    for (int i = 0; i < 4; ++i) out[i][j] = eighth_grid_sample(eighth_tap_sum(phase, s + j * stride + i, stride));
  }
}

// Vertical phase pv over the unrounded horizontal sums of phase ph.
void filter_block_2d_8tap(const byte* s, std::ptrdiff_t stride, int pv, int ph, LumaBlock& out) {
  int sums[11 * 4];  // rows -3..7
  for (int t = 0; t < 11; ++t) {
    for (int i = 0; i < 4; ++i) sums[t * 4 + i] = eighth_tap_sum(ph, s + (t - 3) * stride + i, 1);
  }
  for (int j = 0; j < 4; ++j) {
    for (int i = 0; i < 4; ++i) out[i][j] = eighth_grid_sample_2d(eighth_tap_sum(pv, sums + (j + 3) * 4 + i, 4));
  }
}

// The quarter-grid value at quarter offset (qr, qc) from each block sample.
void eighth_grid_block(const byte* s, std::ptrdiff_t stride, int qr, int qc, LumaBlock& out) {
  const byte* base = s + (qr >> 2) * stride + (qc >> 2);
  const int pv = qr & 3;
  const int ph = qc & 3;
  if (pv == 0 && ph == 0) {
    copy_full_pel_block(base, stride, out);
  } else if (pv == 0) {
    filter_block_horizontal_8tap(base, stride, ph, out);
  } else if (ph == 0) {
    filter_block_vertical_8tap(base, stride, pv, out);
  } else {
    filter_block_2d_8tap(base, stride, pv, ph, out);
  }
}

}  // namespace

SamplePosition split_sample_position(int pel, int mv, int log2_m, int size) {
  const long long origin = static_cast<long long>(pel) + (mv >> log2_m);
  const long long clamped = std::clamp<long long>(origin, -kFarOutside, static_cast<long long>(size) + kFarOutside);
  return {static_cast<int>(clamped), mv & ((1 << log2_m) - 1)};
}

void predict_block_quarter_pel(ConstPlane ref, int x, int y, int dx, int dy, LumaBlock& out) {
  Window w;
  open_window(ref, x, y, w);
  const QuarterPelRule& rule = QuarterPelRuleTable[dy][dx];
  if (rule.corners) {
    LumaBlock g[4];
    for (int k = 0; k < 4; ++k) half_grid_block(w.s, w.stride, QuarterPelCorners[k][0], QuarterPelCorners[k][1], g[k]);
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 4; ++j) out[i][j] = mean4(g[0][i][j], g[1][i][j], g[2][i][j], g[3][i][j]);
    }
    return;
  }
  half_grid_block(w.s, w.stride, rule.a_row, rule.a_col, out);
  if (rule.a_row == rule.b_row && rule.a_col == rule.b_col) return;
  LumaBlock b;
  half_grid_block(w.s, w.stride, rule.b_row, rule.b_col, b);
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) out[i][j] = mean2(out[i][j], b[i][j]);
  }
}

void predict_block_eighth_pel(ConstPlane ref, int x, int y, int dx, int dy, LumaBlock& out) {
  Window w;
  open_window(ref, x, y, w);
  const EighthPelRule& rule = EighthPelRuleTable[static_cast<std::size_t>(dy)][static_cast<std::size_t>(dx)];
  // Quarter sample at or above / left of the position, within the cell.
  const int v = dy >> 1;
  const int u = dx >> 1;
  eighth_grid_block(w.s, w.stride, v + rule.a_row, u + rule.a_col, out);
  if (rule.a_row == rule.b_row && rule.a_col == rule.b_col) return;
  LumaBlock b;
  eighth_grid_block(w.s, w.stride, v + rule.b_row, u + rule.b_col, b);
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) out[i][j] = apply_eighth_pel_rule(rule, out[i][j], b[i][j]);
  }
}

void predict_luma_block(ConstPlane ref, int mv_resolution, int pel_x, int pel_y, int mv_x, int mv_y, LumaBlock& out) {
  if (mv_resolution != 0 && mv_resolution != 1) error_exitf(600, "wrong mv-resolution: %d", mv_resolution);
  const int log2_m = mv_resolution == 0 ? 2 : 3;
  const SamplePosition x = split_sample_position(pel_x, mv_x, log2_m, ref.width);
  const SamplePosition y = split_sample_position(pel_y, mv_y, log2_m, ref.height);
  if (mv_resolution == 0) {
    predict_block_quarter_pel(ref, x.origin, y.origin, x.phase, y.phase, out);
  } else {
    predict_block_eighth_pel(ref, x.origin, y.origin, x.phase, y.phase, out);
  }
}

void predict_chroma_block(ConstPlane ref, int mv_resolution, int chroma_col, int chroma_row, const MvFieldRef& mv,
                          MacroblockBlock& out) {
  const int log2_d = mv_resolution == 1 ? 4 : 3;
  const int d = 1 << log2_d;
  const int max_x = ref.width - 1;
  const int max_y = ref.height - 1;
  // The floor of a position and the sample after it, clamped into the plane.
  // Positions in 64 bits: a vector read from a stream may be any int.
  auto split = [log2_d, d](int c, int v, int max, int& first, int& second) {
    const long long p = static_cast<long long>(c) * d + v;
    const long long floor = p >> log2_d;
    first = static_cast<int>(std::clamp<long long>(floor, 0, max));
    second = static_cast<int>(std::clamp<long long>(floor + 1, 0, max));
    return static_cast<int>(p & (d - 1));
  };
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      const int cx = chroma_col + x;
      const int cy = chroma_row + y;
      int x0, x1, y0, y1;
      const int fx = split(cx, mv.at(cx / 2, cy / 2, 0), max_x, x0, x1);
      const int fy = split(cy, mv.at(cx / 2, cy / 2, 1), max_y, y0, y1);
      const byte* r0 = ref.row(y0);
      const byte* r1 = ref.row(y1);
      const int sum = (d - fx) * (d - fy) * r0[x0] + fx * (d - fy) * r0[x1] + (d - fx) * fy * r1[x0] + fx * fy * r1[x1];
      out[x][y] = (sum + d * d / 2) >> (2 * log2_d);
    }
  }
}

}  // namespace h26l
