#include "common/interpolation.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/kernels.h"

namespace h26l {
namespace {

void ensure_interp_buffer(Array2D<int>& buffer, int width, int height) {
  if (buffer.rows() < interp_buffer_rows(height) || buffer.cols() < interp_buffer_cols(width)) {
    get_mem2Dint(buffer, interp_buffer_rows(height), interp_buffer_cols(width));
  }
}

void copy_plane(ConstPlane src, Plane dst) {
  for (int y = 0; y < src.height; ++y) std::memcpy(dst.row(y), src.row(y), static_cast<std::size_t>(src.width));
}

// The samples row[x + first] .. row[x + first + count - 1] of a picture row,
// border-extended, into s; returns a pointer to the entry of column x.
const int* extended_samples(const byte* row, int width, int x, int first, int count, int* s) {
  for (int k = 0; k < count; ++k) s[k] = row[std::clamp(x + first + k, 0, width - 1)];
  return s - first;
}

// Unrounded horizontal eight-tap sum of a phase at column x of a picture row.
int horizontal_eight_tap(int phase, const byte* row, int width, int x) {
  if (x >= 3 && x + 4 < width) return eighth_tap_sum(phase, row + x, 1);
  int s[8];
  return eighth_tap_sum(phase, extended_samples(row, width, x, -3, 8, s), 1);
}

// The intermediate rows first..first+count-1 around one row, the index clamped
// into the rows that exist, so that the vertical passes see the
// border-extended picture.
void clamped_rows(Array2D<int>& buffer, int rows, int first, int count, const int** out) {
  for (int k = 0; k < count; ++k) out[k] = buffer[std::clamp(first + k, 0, rows - 1)];
}

// ---- quarter-sample references ----------------------------------------------
//
// The half-sample grid first, one cell row at a time: for every cell (i, x)
// of the extended picture, i = -4..height+3 and x = -4..width+3, its full
// sample G, horizontal half sample b, vertical half sample h and centre half
// sample j. The vertical filters read the unrounded horizontal sums (and the
// full samples) of six extended rows, kept for rows -6..height+6 in the
// caller's intermediate. Then each of the sixteen quarter positions of a
// cell is the mean of half-grid points of the cell and of the cells right of
// and below it; beyond the last cell column (row) those are the last cell's
// own, where the border-extended picture is flat.

// Full samples and unrounded horizontal six-tap sums of one extended row for
// x = -4..width+3.
// `extended` has room for width + 16 samples.
void quarter_row_sums(const byte* row, int width, byte* extended, int* __restrict full, int* __restrict sums) {
  constexpr int kPad = 8;
  byte* e = extended;
  byte* x0 = e + kPad;
  std::memcpy(x0, row, static_cast<std::size_t>(width));
  std::memset(e, row[0], kPad);
  std::memset(x0 + width, row[width - 1], kPad);
  const byte* s = x0 - 4;
  for (int x = 0; x < width + 8; ++x) {
    full[x] = s[x];
    sums[x] = 20 * (s[x] + s[x + 1]) - 5 * (s[x - 1] + s[x + 2]) + s[x - 2] + s[x + 3];
  }
}

struct HalfGridRow {
  // Cells x = -4..width+4 (the last a copy of the one before).
  std::vector<byte> g, b, h, j;
  void resize(int cells) {
    g.resize(static_cast<std::size_t>(cells));
    b.resize(static_cast<std::size_t>(cells));
    h.resize(static_cast<std::size_t>(cells));
    j.resize(static_cast<std::size_t>(cells));
  }
};

// The half-grid samples of cell row i from the six rows of full samples and
// sums around it (rows i-2..i+3).
void half_grid_row(const int* const full[6], const int* const sums[6], int count, HalfGridRow& out) {
  interpolation_kernels().half_grid_row(full, sums, count, out.g.data(), out.b.data(), out.h.data(), out.j.data());
  out.g[count] = out.g[count - 1];
  out.b[count] = out.b[count - 1];
  out.h[count] = out.h[count - 1];
  out.j[count] = out.j[count - 1];
}

// The four plane rows of one cell row from its half grid and the next cell
// row's (`below`), cells x = 0..count-1.
void quarter_cell_rows(const HalfGridRow& cur, const HalfGridRow& below, int count, Plane up, int first_row) {
  // Point (r, c) of the rule table, r, c in half samples 0..2, for the cells
  // from x on: the row of G/b or h/j of this cell row or G/b of the next,
  // shifted one cell for c = 2.
  auto line = [&](int r, int c) -> const byte* {
    const HalfGridRow& row = r == 2 ? below : cur;
    const bool half_col = c == 1;
    const std::vector<byte>& v = r == 1 ? (half_col ? row.j : row.h) : (half_col ? row.b : row.g);
    return v.data() + (c == 2 ? 1 : 0);
  };
  const InterpolationKernels& kernels = interpolation_kernels();
  for (int dy = 0; dy < 4; ++dy) {
    const byte* a[4];
    const byte* b[4];
    for (int dx = 0; dx < 4; ++dx) {
      const QuarterPelRule& rule = QuarterPelRuleTable[dy][dx];
      a[dx] = line(rule.a_row, rule.a_col);
      b[dx] = line(rule.b_row, rule.b_col);
    }
    // The last sample of the last row of a cell: the mean of the four full
    // samples around it.
    kernels.quarter_cell_row(a, b, dy == 3, cur.g.data(), below.g.data(), count, up.row(first_row + dy));
  }
}

// Horizontal pass of the eighth-sample reference: intermediate row i+4 holds
// extended row i = -4..height+3; column 4(x+4)+p the unrounded eight-tap sum
// of phase p at column x = -4..width+3 (phase 0: 256 times the sample).
void eighth_horizontal_pass(ConstPlane luma, Array2D<int>& buffer) {
  for (int i = -4; i < luma.height + 4; ++i) {
    const byte* row = luma.row(std::clamp(i, 0, luma.height - 1));
    int* out = buffer[i + 4];
    for (int x = -4; x < luma.width + 4; ++x) {
      int* cell = out + 4 * (x + 4);
      cell[0] = 256 * row[std::clamp(x, 0, luma.width - 1)];
      for (int p = 1; p < 4; ++p) cell[p] = horizontal_eight_tap(p, row, luma.width, x);
    }
  }
}

// Vertical pass: quarter row 4i+p from the vertical eight-tap of phase p.
void eighth_vertical_pass(Array2D<int>& buffer, int width, int height, Plane up) {
  const int rows = interp_buffer_rows(height);
  const int cols = interp_buffer_cols(width);
  const int* r[8];
  for (int i = 0; i < rows; ++i) {
    clamped_rows(buffer, rows, i - 3, 8, r);
    byte* out = up.row(4 * i);
    for (int c = 0; c < cols; ++c) out[c] = static_cast<byte>(eighth_grid_sample(r[3][c]));
    for (int p = 1; p < 4; ++p) {
      const int* t = EighthPelTapTable[p - 1];
      out = up.row(4 * i + p);
      for (int c = 0; c < cols; ++c) {
        const int sum = t[0] * r[0][c] + t[1] * r[1][c] + t[2] * r[2][c] + t[3] * r[3][c] + t[4] * r[4][c] +
                        t[5] * r[5][c] + t[6] * r[6][c] + t[7] * r[7][c];
        out[c] = static_cast<byte>(eighth_grid_sample_2d(sum));
      }
    }
  }
}

}  // namespace

void interpolate_quarter_pel_luma(ConstPlane luma, Plane up, Array2D<int>& interp_buffer) {
  ensure_interp_buffer(interp_buffer, luma.width, luma.height);
  const int cells = luma.width + 8;  // x = -4..width+3
  // Full samples and horizontal sums of the extended rows -6..height+6.
  const int sum_rows = luma.height + 13;
  int* full_rows = interp_buffer.data();
  int* sum_rows_data = full_rows + static_cast<std::ptrdiff_t>(sum_rows) * cells;
  auto full_of = [&](int r) { return full_rows + static_cast<std::ptrdiff_t>(r + 6) * cells; };
  auto sums_of = [&](int r) { return sum_rows_data + static_cast<std::ptrdiff_t>(r + 6) * cells; };
  std::vector<byte> extended(static_cast<std::size_t>(luma.width) + 16);
  for (int r = -6; r <= luma.height + 6; ++r)
    quarter_row_sums(luma.row(std::clamp(r, 0, luma.height - 1)), luma.width, extended.data(), full_of(r), sums_of(r));

  HalfGridRow grid[2];
  grid[0].resize(cells + 1);
  grid[1].resize(cells + 1);
  auto make_row = [&](int i, HalfGridRow& out) {
    const int* f[6];
    const int* s[6];
    for (int t = 0; t < 6; ++t) {
      f[t] = full_of(i - 2 + t);
      s[t] = sums_of(i - 2 + t);
    }
    half_grid_row(f, s, cells, out);
  };
  const int last = luma.height + 3;
  make_row(-4, grid[0]);
  for (int i = -4; i <= last; ++i) {
    HalfGridRow& cur = grid[(i + 4) & 1];
    HalfGridRow& below = grid[(i + 5) & 1];
    if (i < last) make_row(i + 1, below);
    quarter_cell_rows(cur, i < last ? below : cur, cells, up, 4 * (i + 4));
  }
}

void interpolate_quarter_pel(ConstPlane luma, ConstPlane u, ConstPlane v, Plane up, Plane ref_u, Plane ref_v,
                             byte* full, Array2D<int>& interp_buffer) {
  interpolate_quarter_pel_luma(luma, up, interp_buffer);
  copy_plane(u, ref_u);
  copy_plane(v, ref_v);
  // The integer positions of the upsampled picture are the picture itself.
  for (int y = 0; y < luma.height; ++y)
    std::memcpy(full + static_cast<std::ptrdiff_t>(y) * luma.width, luma.row(y), static_cast<std::size_t>(luma.width));
}

void interpolate_eighth_pel_luma(ConstPlane luma, Plane up, Array2D<int>& interp_buffer) {
  ensure_interp_buffer(interp_buffer, luma.width, luma.height);
  eighth_horizontal_pass(luma, interp_buffer);
  eighth_vertical_pass(interp_buffer, luma.width, luma.height, up);
}

void interpolate_eighth_pel(ConstPlane luma, ConstPlane u, ConstPlane v, Plane up, Plane ref_u, Plane ref_v,
                            byte* full, Array2D<int>& interp_buffer) {
  interpolate_eighth_pel_luma(luma, up, interp_buffer);
  copy_plane(u, ref_u);
  copy_plane(v, ref_v);
  fill_full_pel_reference(up, full, luma.width, luma.height);
}

void fill_full_pel_reference(ConstPlane up, byte* full, int width, int height) {
  for (int i = 0; i < height; ++i) {
    const byte* src = up.row(4 * i + kUpsampledMargin) + kUpsampledMargin;
    byte* dst = full + static_cast<std::ptrdiff_t>(i) * width;
    for (int j = 0; j < width; ++j) dst[j] = src[4 * j];
  }
}

const byte* GetFullPelLineClamped(const byte* full, int width, int height, int y, int x, FullPelLine& line) {
  const byte* row = full + static_cast<std::ptrdiff_t>(std::clamp(y, 0, height - 1)) * width;
  if (x >= 0 && x <= width - 16) return row + x;
  for (int k = 0; k < 16; ++k) {
    // x + k computed without overflow for any x.
    const long long column = static_cast<long long>(x) + k;
    line[static_cast<std::size_t>(k)] = row[std::clamp<long long>(column, 0, width - 1)];
  }
  return line.data();
}

}  // namespace h26l
