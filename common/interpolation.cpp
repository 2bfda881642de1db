#include "common/interpolation.h"

#include <algorithm>
#include <cstring>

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

// Unrounded horizontal six-tap sum right of column x of a picture row.
int horizontal_six_tap(const byte* row, int width, int x) {
  if (x >= 2 && x + 3 < width) return six_tap_sum(row + x, 1);
  int s[6];
  return six_tap_sum(extended_samples(row, width, x, -2, 6, s), 1);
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

// Horizontal pass of the quarter-sample reference: intermediate row i+4 holds
// extended row i = -4..height+3; column 2(x+4) the full sample of column
// x = -4..width+3, column 2(x+4)+1 the unrounded six-tap sum right of it.
void quarter_horizontal_pass(ConstPlane luma, Array2D<int>& buffer) {
  for (int i = -4; i < luma.height + 4; ++i) {
    const byte* row = luma.row(std::clamp(i, 0, luma.height - 1));
    int* out = buffer[i + 4];
    for (int x = -4; x < luma.width + 4; ++x) {
      out[2 * (x + 4)] = row[std::clamp(x, 0, luma.width - 1)];
      out[2 * (x + 4) + 1] = horizontal_six_tap(row, luma.width, x);
    }
  }
}

// Vertical pass: every position of the half-sample grid (even quarter row and
// column), from the full samples and horizontal sums of the intermediate.
void quarter_vertical_pass(Array2D<int>& buffer, int width, int height, Plane up) {
  const int rows = interp_buffer_rows(height);
  const int cols = 2 * width + 16;
  const int* r[6];
  for (int i = 0; i < rows; ++i) {
    clamped_rows(buffer, rows, i - 2, 6, r);
    byte* full_row = up.row(4 * i);      // rows of full samples and of b
    byte* half_row = up.row(4 * i + 2);  // rows of h and of j
    for (int c = 0; c < cols; ++c) {
      const int vertical = 20 * (r[2][c] + r[3][c]) - 5 * (r[1][c] + r[4][c]) + r[0][c] + r[5][c];
      if (c & 1) {
        full_row[2 * c] = static_cast<byte>(half_sample(r[2][c]));
        half_row[2 * c] = static_cast<byte>(centre_half_sample(vertical));
      } else {
        full_row[2 * c] = static_cast<byte>(r[2][c]);
        half_row[2 * c] = static_cast<byte>(half_sample(vertical));
      }
    }
  }
}

// The remaining quarter positions, each the mean of half-grid points of its
// cell. A point of the next cell that lies beyond the stored plane is read one
// full sample further in: out there the border-extended picture is flat in
// that direction, so the value is the same.
void quarter_average_pass(Plane up) {
  const int last_row = up.height - 1;
  const int last_col = up.width - 1;
  auto inside_row = [&](int r) { return r > last_row ? r - 4 : r; };
  auto inside_col = [&](int c) { return c > last_col ? c - 4 : c; };
  for (int y = 0; y <= last_row; ++y) {
    const int dy = y & 3;
    const int cy = y - dy;
    byte* out = up.row(y);
    for (int dx = 0; dx < 4; ++dx) {
      if (!(y & 1) && !(dx & 1)) continue;  // half-grid positions are in place
      const QuarterPelRule& rule = QuarterPelRuleTable[dy][dx];
      if (rule.corners) {
        const byte* top = up.row(cy);
        const byte* bottom = up.row(inside_row(cy + 4));
        for (int cx = 0; cx < up.width; cx += 4) {
          const int right = inside_col(cx + 4);
          out[cx + dx] = static_cast<byte>(mean4(top[cx], top[right], bottom[cx], bottom[right]));
        }
        continue;
      }
      const byte* a = up.row(inside_row(cy + 2 * rule.a_row));
      const byte* b = up.row(inside_row(cy + 2 * rule.b_row));
      for (int cx = 0; cx < up.width; cx += 4) {
        out[cx + dx] = static_cast<byte>(mean2(a[inside_col(cx + 2 * rule.a_col)], b[inside_col(cx + 2 * rule.b_col)]));
      }
    }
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

void interpolate_quarter_pel(ConstPlane luma, ConstPlane u, ConstPlane v, Plane up, Plane ref_u, Plane ref_v,
                             byte* full, Array2D<int>& interp_buffer) {
  ensure_interp_buffer(interp_buffer, luma.width, luma.height);
  quarter_horizontal_pass(luma, interp_buffer);
  quarter_vertical_pass(interp_buffer, luma.width, luma.height, up);
  quarter_average_pass(up);
  copy_plane(u, ref_u);
  copy_plane(v, ref_v);
  fill_full_pel_reference(up, full, luma.width, luma.height);
}

void interpolate_eighth_pel(ConstPlane luma, ConstPlane u, ConstPlane v, Plane up, Plane ref_u, Plane ref_v,
                            byte* full, Array2D<int>& interp_buffer) {
  ensure_interp_buffer(interp_buffer, luma.width, luma.height);
  eighth_horizontal_pass(luma, interp_buffer);
  eighth_vertical_pass(interp_buffer, luma.width, luma.height, up);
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
