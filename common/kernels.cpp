// The plain reference forms of the kernels and the choice of each table.
#include "common/kernels.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <string_view>

#include "common/deblock.h"
#include "common/interpolation.h"

namespace h26l {

namespace {

// Slides the 16x16 source, packed 16 bytes per row, over side x side displacements and writes one
// plane of SADs per 4x4 block. The reference is read from ref up to row and column side + 14, so
// that much must be readable. One value is at most 16 * 255 = 4080 and fits 16 bits.
void window_sads_scalar(const byte* source, const byte* ref, std::ptrdiff_t stride, int side, std::uint16_t* out,
                        std::ptrdiff_t pitch, std::ptrdiff_t plane_stride) {
  for (int dy = 0; dy < side; ++dy) {
    for (int dx = 0; dx < side; ++dx) {
      const byte* r = ref + dy * stride + dx;
      // Blocks are numbered in raster order: b = 6 gives bx = 8 and by = 4. The same b picks the
      // output plane.
      for (int b = 0; b < 16; ++b) {
        const int bx = 4 * (b & 3);
        const int by = 4 * (b >> 2);
        int sum = 0;
        for (int y = 0; y < 4; ++y)
          for (int x = 0; x < 4; ++x) sum += std::abs(source[(by + y) * 16 + bx + x] - r[(by + y) * stride + bx + x]);
        out[b * plane_stride + dy * pitch + dx] = static_cast<std::uint16_t>(sum);
      }
    }
  }
}

// Builds the planes of larger partitions as element-wise sums of two planes already filled, so the
// 4x4 planes must be complete first. The entries of kSadSums run in table order; one that reads a
// summed plane depends on an earlier entry having written it. Even a whole macroblock reaches only
// 256 * 255 = 65280, so the 16-bit sums do not wrap.
void accumulate_sads_scalar(std::uint16_t* planes, std::ptrdiff_t plane_stride, std::ptrdiff_t n) {
  for (const SadSum& s : kSadSums) {
    const std::uint16_t* a = planes + s.a * plane_stride;
    const std::uint16_t* b = planes + s.b * plane_stride;
    std::uint16_t* out = planes + s.to * plane_stride;
    for (std::ptrdiff_t i = 0; i < n; ++i) out[i] = static_cast<std::uint16_t>(a[i] + b[i]);
  }
}

// Returns the least SAD plus vector rate in the window and stores in `at` the positions that tie
// for it, in raster order. The positions are r * pitch + c, offsets into the SAD plane rather than
// into a packed window. `at` needs room for rows * cols entries, since a flat window ties
// everywhere.
int window_min_cost_scalar(const std::uint16_t* sad, std::ptrdiff_t pitch, int rows, int cols,
                           const std::uint16_t* rate_x, const std::uint16_t* rate_y, int* at, int* count) {
  auto cost = [&](int r, int c) {
    // The sum is formed in int, where three 16-bit terms reach at most 196605, and only then
    // capped. Costs that hit the cap compare equal and are all reported as ties if nothing is
    // cheaper.
    const int v = sad[r * pitch + c] + rate_x[c] + rate_y[r];
    return v < 65535 ? v : 65535;
  };
  int least = 65535;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) least = std::min(least, cost(r, c));
  // The ties can only be collected once the minimum is final, hence a second pass with the same
  // cost function. An empty window leaves a count of 0 and a cost of 65535.
  int n = 0;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c)
      if (cost(r, c) == least) at[n++] = static_cast<int>(r * pitch + c);
  *count = n;
  return least;
}

// Computes for each plane and each tile of 8 rows by 16 columns a value that no SAD in the tile
// falls below. For the sixteen 4x4 planes this is the exact minimum; for the summed planes it is a
// lower bound put together from the floors of their two parts.
void sad_floors_scalar(const std::uint16_t* planes, std::ptrdiff_t plane_stride, std::ptrdiff_t pitch, int side,
                       std::uint16_t* floors, std::ptrdiff_t floor_stride) {
  const WindowTiles tiles(side);
  for (int p = 0; p < 16; ++p)
    for (int t = 0; t < tiles.entries(); ++t) {
      // Tiles are numbered row by row: with three tiles across, t = 4 starts at row 8, column 16.
      // Tiles at the right and bottom border are cut off at side.
      int least = 65535;
      const int top = 8 * (t / tiles.across);
      const int left = 16 * (t % tiles.across);
      // Entries from count() up to entries() are padding. The test on t keeps them out of the
      // loop, so they hold 65535 and can never look like a promising tile.
      for (int r = top; t < tiles.count() && r < std::min(top + 8, side); ++r)
        for (int c = left; c < std::min(left + 16, side); ++c)
          least = std::min<int>(least, planes[p * plane_stride + r * pitch + c]);
      floors[p * floor_stride + t] = static_cast<std::uint16_t>(least);
    }
  // The minimum of a sum is never below the sum of the minima: SADs (3, 9) and (8, 2) have floors
  // 3 and 2, giving 5, while the true sums are 11 and 11. The cap at 65535 keeps padding entries
  // at the maximum, where a 16-bit wrap would turn them into 65534.
  for (const SadSum& s : kSadSums)
    for (int t = 0; t < tiles.entries(); ++t)
      floors[s.to * floor_stride + t] = static_cast<std::uint16_t>(
          std::min(floors[s.a * floor_stride + t] + floors[s.b * floor_stride + t], 65535));
}

// Packs cost and rank into one key, so a single unsigned minimum finds the lowest cost and settles
// ties by the lower rank. Cost 300 with rank 7 gives 300 * 65536 + 7 = 19660807. With n = 0 the
// result is 0xFFFFFFFF.
std::uint32_t plane_min_key_scalar(const std::uint16_t* sad, const std::uint16_t* rate, const std::uint16_t* rank, int n) {
  std::uint32_t least = 0xFFFFFFFFu;
  for (int i = 0; i < n; ++i) {
    // The cap is what lets the cost fit the upper 16 bits of the key; a larger one would lose its
    // top bits in the shift and look cheap.
    const std::uint32_t cost = static_cast<std::uint32_t>(std::min(sad[i] + rate[i], 65535));
    least = std::min(least, cost << 16 | rank[i]);
  }
  return least;
}

// Finds the least cost and rank key of a partition whose SAD is the sum of several planes, over
// positions costing no more than bound. The two unnamed arguments have no influence here, as each
// position is costed in full. If nothing is within the bound the result is 0xFFFFFFFF.
std::uint32_t floored_min_key_scalar(const std::uint16_t* const* sads, int parts, std::ptrdiff_t pitch, int side,
                                     const std::uint16_t*, const WindowRates& rates, const std::uint16_t* rank,
                                     int bound, int) {
  std::uint32_t least = 0xFFFFFFFFu;
  for (int r = 0; r < side; ++r)
    for (int c = 0; c < side; ++c) {
      std::uint16_t sad = 0;
      // The running sum is kept to 16 bits, which is exact while the parts together cover no more
      // than the 256 samples of a macroblock.
      for (int i = 0; i < parts; ++i) sad = static_cast<std::uint16_t>(sad + sads[i][r * pitch + c]);
      const int cost = std::min(sad + rates.column[c] + rates.row[r], 65535);
      // A cost equal to the bound still counts, so a candidate that ties with it can win by rank.
      // The rank table is packed side entries per row, unlike the SAD planes, which step by pitch.
      if (cost <= bound) least = std::min(least, static_cast<std::uint32_t>(cost) << 16 | rank[r * side + c]);
    }
  return least;
}

// Tabulates lambda times the length of the signed Exp-Golomb code for the values start, start +
// step and so on. The length is 2 * bit_width(|v|) + 1, and 1 for zero. For start = -3, step = 4
// and lambda = 4 the values -3, 1, 5 take 5, 3 and 7 bits, giving 20, 12 and 28.
void vector_rates_scalar(int start, int step, int n, int lambda, std::uint16_t* out) {
  for (int i = 0; i < n; ++i) {
    // Widening before the multiplication keeps i * step and the negation below from overflowing
    // int.
    const long long v = static_cast<long long>(start) + static_cast<long long>(i) * step;
    const unsigned long long d = static_cast<unsigned long long>(v < 0 ? -v : v);
    const int bits = d == 0 ? 1 : 2 * static_cast<int>(std::bit_width(d)) + 1;
    const long long rate = static_cast<long long>(lambda) * bits;
    // Saturates instead of wrapping, so a far vector under a large lambda stays expensive.
    out[i] = static_cast<std::uint16_t>(rate < 65535 ? rate : 65535);
  }
}

// The 4x4 Hadamard transform of a block of differences in both directions:
// rows, then columns, of the matrix rows (1, 1, 1, 1), (1, 1, -1, -1),
// (1, -1, -1, 1), (1, -1, 1, -1), no scaling; out[0][0] is the sum of all 16
// inputs.
void hadamard4x4(const int in[4][4], int out[4][4]) {
  int m[4][4];
  for (int i = 0; i < 4; ++i) {
    // Sums and differences of the pairs are shared by the four outputs; for example d01 - d23 is
    // in0 - in1 - in2 + in3, the third matrix row.
    const int s01 = in[i][0] + in[i][1], d01 = in[i][0] - in[i][1];
    const int s23 = in[i][2] + in[i][3], d23 = in[i][2] - in[i][3];
    m[i][0] = s01 + s23;
    m[i][1] = s01 - s23;
    m[i][2] = d01 - d23;
    m[i][3] = d01 + d23;
  }
  // The second pass applies the same butterflies down the columns of m. Differences within
  // -255..255 grow to at most 16 * 255 = 4080 in size, far inside int.
  for (int j = 0; j < 4; ++j) {
    const int s01 = m[0][j] + m[1][j], d01 = m[0][j] - m[1][j];
    const int s23 = m[2][j] + m[3][j], d23 = m[2][j] - m[3][j];
    out[0][j] = s01 + s23;
    out[1][j] = s01 - s23;
    out[2][j] = d01 - d23;
    out[3][j] = d01 + d23;
  }
}

// The sum of the absolute 4x4 Hadamard coefficients of one block of
// differences.
int hadamard_abs_sum4x4(const int d[4][4]) {
  int t[4][4];
  hadamard4x4(d, t);
  int sum = 0;
  for (const auto& row : t)
    for (int v : row) sum += std::abs(v);
  return sum;
}

// The sum over the 4x4 blocks of a w x h block of differences d(x, y) of
// the halved sum of their absolute 4x4 Hadamard coefficients.
template <class Difference>
int satd_of(Difference&& d, int w, int h) {
  int total = 0;
  int block[4][4];
  // Both w and h must be multiples of 4, as a block is always taken whole: a width of 6 would call
  // d for columns 6 and 7 as well.
  for (int by = 0; by < h; by += 4) {
    for (int bx = 0; bx < w; bx += 4) {
      for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) block[i][j] = d(bx + j, by + i);
      // The sixteen coefficients are all odd or all even, so their absolute sum is even and the
      // halving is exact. A single difference of 1 gives sixteen coefficients of size 1 and thus a
      // value of 8.
      total += hadamard_abs_sum4x4(block) / 2;
    }
  }
  return total;
}

int satd_residual_scalar(const int* diff, std::ptrdiff_t stride, int w, int h) {
  return satd_of([&](int x, int y) { return diff[y * stride + x]; }, w, h);
}

// Scores several predictions of one 4x4 block against the same source. Transposing a block only
// transposes its coefficients, so source and predictions may be stored by rows or by columns,
// provided they agree.
void satd_residual_4x4s_scalar(const int* source, const int* const* preds, int count, int* out) {
  for (int m = 0; m < count; ++m) {
    int diff[16];
    for (int i = 0; i < 16; ++i) diff[i] = source[i] - preds[m][i];
    out[m] = satd_residual_scalar(diff, 4, 4, 4);
  }
}

int sad_residual_scalar(const int* diff, std::ptrdiff_t stride, int w, int h) {
  int total = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) total += std::abs(diff[y * stride + x]);
  return total;
}

// Cost of a 16x16 residual stored 16 values per row: the absolute AC coefficients of the sixteen
// 4x4 blocks plus a second Hadamard transform over their DC values. A constant residual of 1 has
// no AC, DCs of 16 / 4 = 4, and a second transform with the single coefficient 64, so it costs 64.
// Unlike satd_of, nothing is halved.
int intra16x16_cost_scalar(const int* residual) {
  int sum = 0;
  int dc[4][4];
  for (int by = 0; by < 4; ++by) {
    for (int bx = 0; bx < 4; ++bx) {
      int d[4][4], t[4][4];
      for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) d[i][j] = residual[(4 * by + i) * 16 + 4 * bx + j];
      hadamard4x4(d, t);
      // The AC coefficients: all but t[0][0].
      for (const auto& row : t)
        for (int v : row) sum += std::abs(v);
      // The loop above added the DC too; it is taken out here because it enters the cost through
      // the second transform.
      sum -= std::abs(t[0][0]);
      // Division truncates toward zero, so a DC of -7 becomes -1. An arithmetic shift would give
      // -2 and a different cost, so other forms of this kernel must truncate as well.
      dc[by][bx] = t[0][0] / 4;
    }
  }
  return sum + hadamard_abs_sum4x4(dc);
}

int satd_scalar(const byte* source, std::ptrdiff_t source_stride, const byte* ref, std::ptrdiff_t ref_stride, int w,
                int h) {
  return satd_of([&](int x, int y) { return source[y * source_stride + x] - ref[y * ref_stride + x]; }, w, h);
}

int sad_scalar(const byte* source, std::ptrdiff_t source_stride, const byte* ref, std::ptrdiff_t ref_stride, int w,
               int h) {
  int total = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) total += std::abs(source[y * source_stride + x] - ref[y * ref_stride + x]);
  return total;
}

// satd_each and sad_each: the value of each 4x4 block of a w x h block by
// `measure` (satd_scalar or sad_scalar), in raster order, and their sum.
template <int (*measure)(const byte*, std::ptrdiff_t, const byte*, std::ptrdiff_t, int, int)>
int each4x4_scalar(const byte* source, std::ptrdiff_t source_stride, const byte* ref, std::ptrdiff_t ref_stride, int w,
                   int h, std::uint16_t* out) {
  int total = 0;
  for (int by = 0; by < h; by += 4)
    for (int bx = 0; bx < w; bx += 4) {
      // One 4x4 value is at most 8160 for SATD and 4080 for SAD, so storing it in 16 bits loses
      // nothing. The total is kept in int.
      const int v =
          measure(source + by * source_stride + bx, source_stride, ref + by * ref_stride + bx, ref_stride, 4, 4);
      *out++ = static_cast<std::uint16_t>(v);
      total += v;
    }
  return total;
}

// Gathers a block from a plane whose horizontal neighbours at one phase lie four bytes apart, the
// interleaving quarter_cell_row_scalar writes. The caller chooses the phase by where s points; the
// result is packed at 16 bytes per row.
void fetch_phase_block_scalar(const byte* s, std::ptrdiff_t row_step, int w, int h, byte* out) {
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) out[j * 16 + i] = s[j * row_step + 4 * i];
}

// The w x h block of the half-sample grid at half offset (hr, hc), 0..2, from
// each sample of s, row by row: out[j * 16 + i]. A full sample, the
// horizontal half sample b, the vertical half sample h or the centre half
// sample j of the cell the offset lands in.
void half_grid_rows(const byte* s, std::ptrdiff_t stride, int hr, int hc, int w, int h, int* out) {
  // An offset of 2 half samples is the next full sample: it moves the base by one and leaves bit 0
  // clear, so no filter runs in that direction. An offset of 1 stays on the base and filters.
  const byte* base = s + (hr >> 1) * stride + (hc >> 1);
  const bool vertical = hr & 1;
  const bool horizontal = hc & 1;
  if (vertical && horizontal) {
    // Unrounded horizontal sums of the rows -2 .. h + 2, then vertically.
    int sums[21 * 16];
    // The vertical filter needs two rows above and three below, so a 16-row block takes 21 rows of
    // sums, the size of the buffer. Row t of sums belongs to picture row t - 2.
    for (int t = 0; t < h + 5; ++t) {
      const byte* row = base + (t - 2) * stride;
      for (int i = 0; i < w; ++i) sums[t * 16 + i] = six_tap_sum(row + i, 1);
    }
    for (int j = 0; j < h; ++j) {
      // Row j of the block sits at row j + 2 of sums, so its six taps cover rows j to j + 5.
      // Rounding happens once, at the end; rounding the horizontal sums first would change the
      // result.
      const int* column = sums + (j + 2) * 16;
      for (int i = 0; i < w; ++i) out[j * 16 + i] = centre_half_sample(six_tap_sum(column + i, 16));
    }
    return;
  }
  for (int j = 0; j < h; ++j) {
    const byte* row = base + j * stride;
    int* o = out + j * 16;
    if (horizontal) {
      for (int i = 0; i < w; ++i) o[i] = half_sample(six_tap_sum(row + i, 1));
    } else if (vertical) {
      for (int i = 0; i < w; ++i) o[i] = half_sample(six_tap_sum(row + i, stride));
    } else {
      for (int i = 0; i < w; ++i) o[i] = row[i];
    }
  }
}

// Builds a block at a quarter-sample offset from the rule for [dy][dx]: either the mean of the
// four surrounding full samples, or the mean of two positions of the half-sample grid. The corner
// case reads one column and one row beyond the block, and the filtered cases reach further, so s
// needs a margin on all sides.
void quarter_pel_block_scalar(const byte* s, std::ptrdiff_t stride, int dx, int dy, int w, int h, byte* out) {
  const QuarterPelRule& rule = QuarterPelRuleTable[dy][dx];
  if (rule.corners) {
    for (int j = 0; j < h; ++j) {
      const byte* r0 = s + j * stride;
      const byte* r1 = r0 + stride;
      for (int i = 0; i < w; ++i) out[j * 16 + i] = static_cast<byte>(mean4(r0[i], r0[i + 1], r1[i], r1[i + 1]));
    }
    return;
  }
  int a[16 * 16];
  half_grid_rows(s, stride, rule.a_row, rule.a_col, w, h, a);
  // When both positions of the rule coincide, the sample is used as it is and the second filter
  // run is skipped.
  if (rule.a_row != rule.b_row || rule.a_col != rule.b_col) {
    int b[16 * 16];
    half_grid_rows(s, stride, rule.b_row, rule.b_col, w, h, b);
    for (int j = 0; j < h; ++j)
      for (int i = 0; i < w; ++i) a[j * 16 + i] = mean2(a[j * 16 + i], b[j * 16 + i]);
  }
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) out[j * 16 + i] = static_cast<byte>(a[j * 16 + i]);
}

// Produces one row of the four half-grid samples from six neighbouring rows, where index 2 is the
// current one: f holds the samples, s their unrounded six-tap sums. Because s is unrounded, it can
// give b directly and still be filtered vertically for j. The weights add up to 32, so a flat area
// of 10 gives vf = 320.
void half_grid_row_scalar(const int* const f[6], const int* const s[6], int count, byte* g, byte* b, byte* h,
                          byte* j) {
  for (int x = 0; x < count; ++x) {
    const int vf = 20 * (f[2][x] + f[3][x]) - 5 * (f[1][x] + f[4][x]) + f[0][x] + f[5][x];
    const int vs = 20 * (s[2][x] + s[3][x]) - 5 * (s[1][x] + s[4][x]) + s[0][x] + s[5][x];
    g[x] = static_cast<byte>(f[2][x]);
    b[x] = static_cast<byte>(half_sample(s[2][x]));
    h[x] = static_cast<byte>(half_sample(vf));
    j[x] = static_cast<byte>(centre_half_sample(vs));
  }
}

// Writes four interleaved output samples per position, so x = 2 fills out[8] to out[11]. The first
// three are means of the paired rows a[k] and b[k]. With corner set, the fourth averages four full
// samples instead: a[3] and b[3] are not read, but g and ng must hold count + 1 samples.
void quarter_cell_row_scalar(const byte* const a[4], const byte* const b[4], bool corner, const byte* g,
                             const byte* ng, int count, byte* out) {
  for (int x = 0; x < count; ++x) {
    for (int k = 0; k < 3; ++k) out[4 * x + k] = static_cast<byte>(mean2(a[k][x], b[k][x]));
    out[4 * x + 3] = static_cast<byte>(corner ? mean4(g[x], g[x + 1], ng[x], ng[x + 1]) : mean2(a[3][x], b[3][x]));
  }
}

void chroma_block_scalar(const byte* s, std::ptrdiff_t stride, int fx, int fy, int log2_d, int side, byte* out) {
  const int d = 1 << log2_d;
  // Bilinear weights that add up to d * d, which the final shift divides out. For d = 8, fx = 2,
  // fy = 3 they are 30, 10, 18 and 6, in total 64, with rounding 32 and shift 6. One extra column
  // and row are read even where their weight is 0.
  const int w00 = (d - fx) * (d - fy), w01 = fx * (d - fy), w10 = (d - fx) * fy, w11 = fx * fy;
  const int round = d * d / 2;
  const int shift = 2 * log2_d;
  for (int j = 0; j < side; ++j) {
    const byte* r0 = s + j * stride;
    const byte* r1 = r0 + stride;
    for (int i = 0; i < side; ++i)
      out[j * 16 + i] = static_cast<byte>((w00 * r0[i] + w01 * r0[i + 1] + w10 * r1[i] + w11 * r1[i + 1] + round) >> shift);
  }
}

// Turns a block stored by rows, 16 bytes apart, into the [x][y] order of MacroblockBlock, placing
// it at column ox and row oy.
void block_to_columns_scalar(const byte* block, int w, int h, MacroblockBlock& out, int ox, int oy) {
  for (int i = 0; i < w; ++i) {
    int* column = out[ox + i] + oy;
    for (int j = 0; j < h; ++j) column[j] = block[j * 16 + i];
  }
}

// Compares one source block with count candidates on the interleaved plane. Candidate k puts its
// 4x4 values at out + k * n, without gaps, and their sum in sums[k].
void satd_each_phases_scalar(const byte* source, std::ptrdiff_t source_stride, const byte* const* refs, int count,
                             std::ptrdiff_t row_step, int w, int h, std::uint16_t* out, int* sums) {
  const int n = (w / 4) * (h / 4);
  for (int k = 0; k < count; ++k) {
    byte fetched[16 * 16];
    fetch_phase_block_scalar(refs[k], row_step, w, h, fetched);
    sums[k] = each4x4_scalar<satd_scalar>(source, source_stride, fetched, 16, w, h, out + k * n);
  }
}

// Scores a 16x4 strip for each pair of source and reference. Entries 0 to 3 are the 4x4 blocks
// from left to right, 4 and 5 the 8x4 halves, and 6 the whole strip, at most 4 * 8160 = 32640.
// Each outs[i] needs room for eight entries.
void satd_phase_strips_scalar(const byte* const* sources, std::ptrdiff_t source_stride, const byte* const* refs,
                              int count, std::ptrdiff_t row_step, std::uint16_t* const* outs) {
  for (int i = 0; i < count; ++i) {
    byte fetched[16 * 4];
    fetch_phase_block_scalar(refs[i], row_step, 16, 4, fetched);
    std::uint16_t* out = outs[i];
    for (int u = 0; u < 4; ++u)
      out[u] = static_cast<std::uint16_t>(satd_scalar(sources[i] + 4 * u, source_stride, fetched + 4 * u, 16, 4, 4));
    out[4] = static_cast<std::uint16_t>(out[0] + out[1]);
    out[5] = static_cast<std::uint16_t>(out[2] + out[3]);
    out[6] = static_cast<std::uint16_t>(out[4] + out[5]);
    // The eighth entry carries no SATD but is written each time, so all eight have defined values.
    out[7] = 0;
  }
}

void filter_segments_scalar(byte* dst, std::ptrdiff_t dst_stride, const byte* work, std::ptrdiff_t work_stride, int dir,
                            bool luma, int qp, const EdgeSegment* segments, bool mb_edge) {
  // The four segments cover 16 luma or 8 chroma samples of the edge. With dir 0 they follow each
  // other down the rows, otherwise along a row: luma segment 3 starts 12 rows down for dir 0,
  // chroma segment 3 starts 6 samples to the right for dir 1.
  const int lines = luma ? 4 : 2;
  const std::ptrdiff_t dst_along = dir == 0 ? dst_stride : 1;
  const std::ptrdiff_t work_along = dir == 0 ? work_stride : 1;
  // dst and work advance together but by their own strides, so the two buffers may have different
  // row lengths while still addressing the same samples.
  for (int k = 0; k < 4; ++k) {
    const EdgeSegment& s = segments[k];
    filter_edge(dst + k * lines * dst_along, dst_stride, work + k * lines * work_along, work_stride, dir, luma, qp,
                s.strength_p, s.strength_q, mb_edge, s.motion_step);
  }
}

// The entries are matched to the members of SadKernels by position. Neighbours such as satd_scalar
// and sad_scalar have the same signature, so swapping them would compile and silently exchange the
// measures.
const SadKernels kSadScalar = {"scalar",
                               window_sads_scalar,
                               accumulate_sads_scalar,
                               window_min_cost_scalar,
                               plane_min_key_scalar,
                               sad_floors_scalar,
                               floored_min_key_scalar,
                               vector_rates_scalar,
                               satd_scalar,
                               sad_scalar,
                               each4x4_scalar<satd_scalar>,
                               each4x4_scalar<sad_scalar>,
                               satd_each_phases_scalar,
                               satd_phase_strips_scalar,
                               satd_residual_scalar,
                               sad_residual_scalar,
                               satd_residual_4x4s_scalar,
                               intra16x16_cost_scalar};
const InterpolationKernels kInterpolationScalar = {"scalar",
                                                   fetch_phase_block_scalar,
                                                   quarter_pel_block_scalar,
                                                   chroma_block_scalar,
                                                   block_to_columns_scalar,
                                                   half_grid_row_scalar,
                                                   quarter_cell_row_scalar};
// Stores each level and the value dequantised from it, so both arrays describe the same decision.
// Their index is 4 * x + y, following coef[x][y]: coef[2][1] lands at 9.
void quantise4x4_scalar(const Block4x4& coef, int qp, int offset, int* levels, int* values) {
  for (int x = 0; x < 4; ++x)
    for (int y = 0; y < 4; ++y) {
      levels[4 * x + y] = quantise(coef[x][y], qp, offset);
      values[4 * x + y] = dequantise(levels[4 * x + y], qp);
    }
}

const TransformKernels kTransformScalar = {"scalar", forward_transform4x4, inverse_transform4x4, quantise4x4_scalar};
const FilterKernels kFilterScalar = {"scalar", filter_segments_scalar};

// The widest kernel forms the tables may choose: the environment variable
// H26L_KERNELS set to "scalar" or "avx2" holds the choice below what the
// processor offers, so that one machine can run the programs with every form
// (the bit-exactness tests do); unset or any other value allows all forms.
int kernel_form_limit() {
  // Read once, on the first call; changing the variable afterwards has no effect on the running
  // program.
  static const int limit = [] {
    const char* value = std::getenv("H26L_KERNELS");
    // A string_view must not be built from a null pointer, which getenv returns for an unset
    // variable.
    const std::string_view form = value != nullptr ? value : "";
    // The limits are ordered, 0 scalar, 1 up to AVX2, 2 everything, so the checks below can
    // compare with >=.
    return form == "scalar" ? 0 : form == "avx2" ? 1 : 2;
  }();
  return limit;
}

}  // namespace

// Tells whether AVX2 forms may be used, not just whether the processor has them: under a limit of
// 0 it is false on any machine. The answer is cached.
bool cpu_has_avx2() {
  static const bool has = [] {
    // Needed before __builtin_cpu_supports when this runs during static initialisation, before the
    // runtime has set up its processor data; repeating it does no harm.
    __builtin_cpu_init();
    return kernel_form_limit() >= 1 && __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
}

bool cpu_has_avx512() {
  static const bool has = [] {
    __builtin_cpu_init();
    // All five AVX-512 subsets must be present together, as a kernel may use any of them once this
    // returns true. Going through cpu_has_avx2 makes AVX2 a precondition too.
    return kernel_form_limit() >= 2 && cpu_has_avx2() && __builtin_cpu_supports("avx512f") != 0 &&
           __builtin_cpu_supports("avx512bw") != 0 && __builtin_cpu_supports("avx512vl") != 0 &&
           __builtin_cpu_supports("avx512cd") != 0 && __builtin_cpu_supports("avx512vbmi") != 0;
  }();
  return has;
}

// Gives the scalar table whatever the processor or the limit, so that other forms can be compared
// with it.
const SadKernels& sad_kernels_scalar() { return kSadScalar; }
const SadKernels& sad_kernels() {
  // Tries the widest form first; a null pointer means that form is not available. The choice is
  // made on the first call and kept, so later calls return the same table.
  static const SadKernels& chosen = sad_kernels_avx512()  ? *sad_kernels_avx512()
                                    : sad_kernels_avx2() ? *sad_kernels_avx2()
                                                         : kSadScalar;
  return chosen;
}

const InterpolationKernels& interpolation_kernels_scalar() { return kInterpolationScalar; }
const InterpolationKernels& interpolation_kernels() {
  // This table has no AVX-512 step, nor do the transform and filter tables below, so limits 1 and
  // 2 lead to the same choice for them.
  static const InterpolationKernels& chosen =
      interpolation_kernels_avx2() ? *interpolation_kernels_avx2() : kInterpolationScalar;
  return chosen;
}

const TransformKernels& transform_kernels_scalar() { return kTransformScalar; }
const TransformKernels& transform_kernels() {
  static const TransformKernels& chosen = transform_kernels_avx2() ? *transform_kernels_avx2() : kTransformScalar;
  return chosen;
}

const FilterKernels& filter_kernels_scalar() { return kFilterScalar; }
const FilterKernels& filter_kernels() {
  static const FilterKernels& chosen = filter_kernels_avx2() ? *filter_kernels_avx2() : kFilterScalar;
  return chosen;
}

}  // namespace h26l
