#include "common/motion_comp.h"

#include <algorithm>
#include <cstring>

#include "common/error.h"
#include "common/kernels.h"

namespace h26l {
namespace {

// A block's reads reach from 4 samples before its first sample to 8 past its
// last in both directions (taps and the neighbouring cell included, with
// room to spare).
constexpr int kWindowBefore = 4;
constexpr int kWindowMargin = 12;
constexpr int kMaxBlockSide = 16;
constexpr int kPatchSide = kMaxBlockSide + kWindowMargin;

// Furthest a 4x4 block's origin needs to lie outside the picture: beyond it
// every read is the border sample.
constexpr int kFarOutside = 16;

// The border-extended reference around a w x h block at origin (x, y): `s`
// points at the origin sample and may be read from -4 to w + 7 across and
// from -4 to h + 7 down. Inside the picture it points into the reference; near or
// beyond a border the samples are gathered into `patch` first.
struct Window {
  const byte* s;
  std::ptrdiff_t stride;
  byte patch[kPatchSide * kPatchSide];
};

void open_window(ConstPlane ref, int x, int y, int w, int h, Window& win) {
  const int x0 = x - kWindowBefore;
  const int y0 = y - kWindowBefore;
  const int cols = w + kWindowMargin;
  const int rows = h + kWindowMargin;
  if (x0 >= 0 && y0 >= 0 && x0 + cols <= ref.width && y0 + rows <= ref.height) {
    win.s = ref.row(y) + x;
    win.stride = ref.stride;
    return;
  }
  // Columns before `inside` repeat the first sample of their row, columns
  // from `beyond` on the last one, those between are the row's own.
  const int inside = std::clamp(-x0, 0, cols);
  const int beyond = std::clamp(ref.width - x0, 0, cols);
  for (int r = 0; r < rows; ++r) {
    const byte* row = ref.row(std::clamp(y0 + r, 0, ref.height - 1));
    byte* out = win.patch + r * kPatchSide;
    std::memset(out, row[0], static_cast<std::size_t>(inside));
    if (beyond > inside) std::memcpy(out + inside, row + x0 + inside, static_cast<std::size_t>(beyond - inside));
    std::memset(out + beyond, row[ref.width - 1], static_cast<std::size_t>(cols - beyond));
  }
  win.stride = kPatchSide;
  win.s = win.patch + kWindowBefore * kPatchSide + kWindowBefore;
}

void open_window(ConstPlane ref, int x, int y, Window& win) { open_window(ref, x, y, 4, 4, win); }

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

// ---- quarter-sample partitions ---------------------------------------------

// The quarter-sample prediction of a w x h block at full-sample origin (x, y),
// phase (dx, dy), row by row into block (16 a row).
void predict_partition_quarter_pel(ConstPlane ref, int x, int y, int dx, int dy, int w, int h, byte* block) {
  Window win;
  open_window(ref, x, y, w, h, win);
  interpolation_kernels().quarter_pel_block(win.s, win.stride, dx, dy, w, h, block);
}

// The w x h luma prediction of predict_luma_partition row by row into block
// (16 a row).
void predict_partition_rows(ConstPlane ref, int mv_resolution, int pel_x, int pel_y, int mv_x, int mv_y, int w, int h,
                            byte* block) {
  if (mv_resolution != 0) {
    // Eighth samples: block by block.
    for (int j = 0; j < h; j += 4)
      for (int i = 0; i < w; i += 4) {
        LumaBlock b;
        predict_luma_block(ref, mv_resolution, pel_x + i, pel_y + j, mv_x, mv_y, b);
        for (int x = 0; x < 4; ++x)
          for (int y = 0; y < 4; ++y) block[(j + y) * kMaxBlockSide + i + x] = static_cast<byte>(b[x][y]);
      }
    return;
  }
  // An origin so far outside that the whole block reads border samples only
  // is moved to the nearest one that still does (as split_sample_position
  // does for a 4x4 block).
  auto origin = [](int pel, int mv, int side, int size) {
    const long long o = static_cast<long long>(pel) + (mv >> 2);
    return static_cast<int>(std::clamp<long long>(o, -(kFarOutside + side), static_cast<long long>(size) + kFarOutside));
  };
  predict_partition_quarter_pel(ref, origin(pel_x, mv_x, w, ref.width), origin(pel_y, mv_y, h, ref.height), mv_x & 3,
                                mv_y & 3, w, h, block);
}

void copy_rows(const byte* block, int w, int h, byte* dst, std::ptrdiff_t dst_stride) {
  for (int j = 0; j < h; ++j) std::memcpy(dst + j * dst_stride, block + j * kMaxBlockSide, static_cast<std::size_t>(w));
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

void predict_luma_partition(ConstPlane ref, int mv_resolution, int pel_x, int pel_y, int mv_x, int mv_y, int w, int h,
                            MacroblockBlock& out, int ox, int oy) {
  byte block[kMaxBlockSide * kMaxBlockSide];
  predict_partition_rows(ref, mv_resolution, pel_x, pel_y, mv_x, mv_y, w, h, block);
  interpolation_kernels().block_to_columns(block, w, h, out, ox, oy);
}

void predict_luma_partition(ConstPlane ref, int mv_resolution, int pel_x, int pel_y, int mv_x, int mv_y, int w, int h,
                            byte* dst, std::ptrdiff_t dst_stride) {
  byte block[kMaxBlockSide * kMaxBlockSide];
  predict_partition_rows(ref, mv_resolution, pel_x, pel_y, mv_x, mv_y, w, h, block);
  copy_rows(block, w, h, dst, dst_stride);
}

namespace {

// Where a chroma prediction goes: the prediction array, or rows of samples
// (dst[y * stride + x] for sample (x, y) of the component's 8x8 block).
struct ChromaOut {
  MacroblockBlock* block;
  byte* dst;
  std::ptrdiff_t stride;
};

// The bilinear prediction of the side x side chroma samples from (x0, y0) of
// the macroblock's component (at (chroma_col, chroma_row) of `ref`), moved by
// (vx, vy) in 1/d samples, to sample (x0 + x, y0 + y) of `out`.
template <int side>
void predict_chroma_square(ConstPlane ref, int log2_d, int chroma_col, int chroma_row, int x0, int y0, int vx, int vy,
                           const ChromaOut& out) {
  const int d = 1 << log2_d;
  const int max_x = ref.width - 1;
  const int max_y = ref.height - 1;
  // Positions in 64 bits: a vector read from a stream may be any int.
  const long long px = static_cast<long long>(chroma_col + x0) * d + vx;
  const long long py = static_cast<long long>(chroma_row + y0) * d + vy;
  const int fx = static_cast<int>(px & (d - 1));
  const int fy = static_cast<int>(py & (d - 1));
  const long long left = px >> log2_d;  // the floor of the first sample's position
  const long long top = py >> log2_d;
  // The (side + 1) x (side + 1) samples the block reads: in the plane as
  // they stand, or gathered with each coordinate clamped into the plane.
  constexpr int kSpan = side + 1;
  byte window[kSpan * kSpan];
  const byte* s;
  std::ptrdiff_t stride;
  if (left >= 0 && top >= 0 && left + side <= max_x && top + side <= max_y) {
    s = ref.row(static_cast<int>(top)) + left;
    stride = ref.stride;
  } else {
    for (int j = 0; j < kSpan; ++j) {
      const byte* row = ref.row(static_cast<int>(std::clamp<long long>(top + j, 0, max_y)));
      for (int i = 0; i < kSpan; ++i) window[j * kSpan + i] = row[std::clamp<long long>(left + i, 0, max_x)];
    }
    s = window;
    stride = kSpan;
  }
  byte block[side * 16];
  const InterpolationKernels& kernels = interpolation_kernels();
  kernels.chroma_block(s, stride, fx, fy, log2_d, side, block);
  if (out.block)
    kernels.block_to_columns(block, side, side, *out.block, x0, y0);
  else
    copy_rows(block, side, side, out.dst + y0 * out.stride + x0, out.stride);
}

// plane_of(k) is the reference of luma 4x4 block k (raster order in the
// macroblock) and of the 2x2 chroma samples it covers.
template <class PlaneOf>
void predict_chroma(const PlaneOf& plane_of, int mv_resolution, int chroma_col, int chroma_row, const MvFieldRef& mv,
                    const ChromaOut& out) {
  const int log2_d = mv_resolution == 1 ? 4 : 3;
  // Each 2x2 group of samples moves with the vector of the luma 4x4 block
  // that covers it; the whole component, or a 4x4 chroma block, whose
  // vectors and references agree is predicted at once.
  const int col = chroma_col / 2;
  const int row = chroma_row / 2;
  auto same_plane = [&](int bx, int by, int w, int h) {
    const byte* first = plane_of(4 * by + bx).data;
    for (int j = by; j < by + h; ++j)
      for (int i = bx; i < bx + w; ++i)
        if (plane_of(4 * j + i).data != first) return false;
    return true;
  };
  if (vectors_agree(mv, col, row, 4, 4) && same_plane(0, 0, 4, 4)) {
    predict_chroma_square<8>(plane_of(0), log2_d, chroma_col, chroma_row, 0, 0, mv.at(col, row, 0), mv.at(col, row, 1),
                             out);
    return;
  }
  for (int by = 0; by < 8; by += 4) {
    for (int bx = 0; bx < 8; bx += 4) {
      const int c = col + bx / 2;
      const int r = row + by / 2;
      if (vectors_agree(mv, c, r, 2, 2) && same_plane(bx / 2, by / 2, 2, 2)) {
        predict_chroma_square<4>(plane_of(2 * by + bx / 2), log2_d, chroma_col, chroma_row, bx, by, mv.at(c, r, 0),
                                 mv.at(c, r, 1), out);
        continue;
      }
      for (int k = 0; k < 4; ++k) {
        const int cc = c + (k & 1);
        const int rr = r + (k >> 1);
        predict_chroma_square<2>(plane_of(4 * (rr - row) + cc - col), log2_d, chroma_col, chroma_row,
                                 bx + 2 * (k & 1), by + 2 * (k >> 1), mv.at(cc, rr, 0), mv.at(cc, rr, 1), out);
      }
    }
  }
}

}  // namespace

void predict_chroma_block(ConstPlane ref, int mv_resolution, int chroma_col, int chroma_row, int mv_x, int mv_y,
                          byte* dst, std::ptrdiff_t dst_stride) {
  predict_chroma_square<8>(ref, mv_resolution == 1 ? 4 : 3, chroma_col, chroma_row, 0, 0, mv_x, mv_y,
                           {nullptr, dst, dst_stride});
}

bool vectors_agree(const MvFieldRef& mv, int col, int row, int w, int h) {
  const int vx = mv.at(col, row, 0);
  const int vy = mv.at(col, row, 1);
  for (int i = 0; i < w; ++i)
    for (int j = 0; j < h; ++j)
      if (mv.at(col + i, row + j, 0) != vx || mv.at(col + i, row + j, 1) != vy) return false;
  return true;
}

void predict_chroma_block(ConstPlane ref, int mv_resolution, int chroma_col, int chroma_row, const MvFieldRef& mv,
                          MacroblockBlock& out) {
  predict_chroma([&ref](int) { return ref; }, mv_resolution, chroma_col, chroma_row, mv, {&out, nullptr, 0});
}

void predict_chroma_block(ConstPlane ref, int mv_resolution, int chroma_col, int chroma_row, const MvFieldRef& mv,
                          byte* dst, std::ptrdiff_t dst_stride) {
  predict_chroma([&ref](int) { return ref; }, mv_resolution, chroma_col, chroma_row, mv, {nullptr, dst, dst_stride});
}

void predict_chroma_block(const ConstPlane (&refs)[16], int mv_resolution, int chroma_col, int chroma_row,
                          const MvFieldRef& mv, MacroblockBlock& out) {
  predict_chroma([&refs](int k) { return refs[k]; }, mv_resolution, chroma_col, chroma_row, mv, {&out, nullptr, 0});
}

}  // namespace h26l
