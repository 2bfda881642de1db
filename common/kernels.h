// The inner loops of the hot paths, behind one small table of function
// pointers per stage: sums of differences (the motion search), interpolation
// (the decoder's block prediction), the 4x4 transforms and the deblocking
// filter. Each table is chosen once, on first use, for the processor that
// runs the program: the vector forms where the processor has their
// instructions, else the plain reference forms. The coding logic calls through
// the tables and never knows which form runs; every form of a kernel gives
// exactly the same results (tests/unit/kernels_*_test.cpp feeds them the same
// inputs and compares).
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/memory.h"
#include "common/transform.h"

namespace h26l {

// ---------------------------------------------------------------------------
// Sums of differences.

// The tiles of a window of side x side positions: eight rows by sixteen
// columns each (those of the last row of tiles and of the last column of
// tiles may be smaller), numbered row of tiles by row of tiles: tile
// t = g * across + k covers rows 8g .. 8g + 7 and columns 16k .. 16k + 15
// of those below side. Arrays by tile hold `entries` entries, the tiles
// rounded up to whole registers of 16; a row of rates holds `width`
// entries, the columns rounded up to 16.
struct WindowTiles {
  int across, down;
  constexpr explicit WindowTiles(int side) : across((side + 15) / 16), down((side + 7) / 8) {}
  constexpr int count() const { return across * down; }
  constexpr int entries() const { return (count() + 15) / 16 * 16; }
  constexpr int width() const { return 16 * across; }
};

// The rates of the positions of a window (floored_min_key): `column` per
// column and `row` per row, WindowTiles::width() entries of which those
// from side on are 65535; `tile_column` and `tile_row` per tile, at most
// the least rate of its columns and of its rows, WindowTiles::entries()
// entries of which those past the tiles are 65535.
struct WindowRates {
  const std::uint16_t* column;
  const std::uint16_t* row;
  const std::uint16_t* tile_column;
  const std::uint16_t* tile_row;
};

struct SadKernels {
  const char* name;
  // The SADs of the sixteen 4x4 blocks of a 16x16 source block (16 samples a
  // row) at every offset (dx, dy), 0 <= dx, dy < side, of a reference window:
  // the reference block of offset (dx, dy) starts at ref + dy * stride + dx.
  // Block b (raster order of the 4x4 blocks) goes to
  // out[b * plane_stride + dy * pitch + dx]; pitch >= side and >= 16,
  // plane_stride >= side * pitch. The window is side + 15 samples square;
  // the vector forms may read up to kWindowSadSlack bytes past the right end
  // of its rows and write up to max(side, 16) entries a row.
  void (*window_sads)(const byte* source, const byte* ref, std::ptrdiff_t stride, int side, std::uint16_t* out,
                      std::ptrdiff_t pitch, std::ptrdiff_t plane_stride);
  // The SADs of the larger blocks from those of the sixteen 4x4 blocks, in
  // one pass: planes[p * plane_stride + i] for i < n, planes 0..15 given
  // (the 4x4 blocks in raster order), planes 16..40 made as kSadSums lists
  // them, each the sum (mod 65536) of two planes before it.
  void (*accumulate_sads)(std::uint16_t* planes, std::ptrdiff_t plane_stride, std::ptrdiff_t n);
  // The least cost of a window of positions whose rate is the sum of a
  // column and a row term: cost(r, c) = sad[r * pitch + c] + rate_x[c] +
  // rate_y[r], saturated at 65535, over r < rows, c < cols. Returns it; the
  // offsets r * pitch + c of every position of that cost go to `at` in raster
  // order (room for rows * cols), their number to *count. The vector forms
  // may read the rows of sad and rate_x up to cols rounded up to 32 entries.
  int (*window_min_cost)(const std::uint16_t* sad, std::ptrdiff_t pitch, int rows, int cols,
                         const std::uint16_t* rate_x, const std::uint16_t* rate_y, int* at, int* count);
  // The least cost over a plane of n >= 1 positions with one rate each,
  // the tie broken by a rank of each position: the least of
  // cost(i) << 16 | rank[i] over i < n, cost(i) = sad[i] + rate[i]
  // saturated at 65535, so the least cost in the upper half and the least
  // rank of the positions of that cost in the lower. Reads exactly n entries
  // of each array.
  std::uint32_t (*plane_min_key)(const std::uint16_t* sad, const std::uint16_t* rate, const std::uint16_t* rank, int n);
  // Lower bounds of the SADs of the 41 planes of a window (as
  // accumulate_sads lays them out, side x side positions, rows `pitch`
  // entries apart, pitch >= side), by tiles (WindowTiles):
  // floors[p * floor_stride + t] is, for planes 0..15, the least SAD of the
  // positions of tile t, and for planes 16..40 the sum of the floors of the
  // two planes kSadSums makes it of, saturated at 65535 (at most the least
  // of its own SADs); 65535 for t from the tiles' count up to their
  // entries. The vector forms may read up to 16 entries past the last of a
  // row.
  void (*sad_floors)(const std::uint16_t* planes, std::ptrdiff_t plane_stride, std::ptrdiff_t pitch, int side,
                     std::uint16_t* floors, std::ptrdiff_t floor_stride);
  // The least key cost << 16 | rank[r * side + c] over the positions
  // (r, c), r, c < side, of a window whose cost = sad(r, c) +
  // rates.column[c] + rates.row[r], saturated at 65535, is at most bound
  // (0 <= bound <= 65534); 0xFFFFFFFF when there is none. sad(r, c) is the
  // sum (mod 65536) of sads[i][r * pitch + c] over i < parts (1, 2, 4, 8 or
  // 16). floors (as sad_floors makes them for the plane of these sums) and
  // the tile terms of the rates are lower bounds with which the vector
  // forms skip the tiles that cannot reach the bound or the least cost found
  // so far, starting with tile first_tile. The vector forms may read the
  // sads and rank up to 16 entries past the last of a row.
  std::uint32_t (*floored_min_key)(const std::uint16_t* const* sads, int parts, std::ptrdiff_t pitch, int side,
                                   const std::uint16_t* floors, const WindowRates& rates,
                                   const std::uint16_t* rank, int bound, int first_tile);
  // The rates of a row of vector-difference components: out[i] = lambda
  // times the code length of |start + i * step| (1 bit for 0, else
  // 2 floor(log2 d) + 3), saturated at 65535, for i < n; lambda >= 0 and the
  // components fit 32 bits.
  void (*vector_rates)(int start, int step, int n, int lambda, std::uint16_t* out);
  // Sum over the 4x4 blocks of a w x h block (w, h = 4, 8 or 16) of the
  // halved sum of the absolute 4x4 Hadamard coefficients of source - ref.
  int (*satd)(const byte* source, std::ptrdiff_t source_stride, const byte* ref, std::ptrdiff_t ref_stride, int w,
              int h);
  // Sum of the absolute differences source - ref over a w x h block.
  int (*sad)(const byte* source, std::ptrdiff_t source_stride, const byte* ref, std::ptrdiff_t ref_stride, int w,
             int h);
  // The terms of satd and sad one by one: the value of each 4x4 block of the
  // w x h block, in raster order of the 4x4 blocks (w/4 a row), to out;
  // returns their sum.
  int (*satd_each)(const byte* source, std::ptrdiff_t source_stride, const byte* ref, std::ptrdiff_t ref_stride,
                   int w, int h, std::uint16_t* out);
  int (*sad_each)(const byte* source, std::ptrdiff_t source_stride, const byte* ref, std::ptrdiff_t ref_stride,
                  int w, int h, std::uint16_t* out);
  // satd_each against one sub-sample phase of an upsampled reference, for
  // `count` candidate positions at once: the reference sample in row j,
  // column i of the block at candidate k is refs[k][j * row_step + 4 * i]
  // (as fetch_phase_block reads it). The values of candidate k go to
  // out[k * n + b], n = (w / 4) (h / 4), their sum to sums[k]. May read up
  // to 3 bytes past the last sample of each row.
  void (*satd_each_phases)(const byte* source, std::ptrdiff_t source_stride, const byte* const* refs, int count,
                           std::ptrdiff_t row_step, int w, int h, std::uint16_t* out, int* sums);
  // The SATDs of `count` strips of four 4x4 blocks side by side (16 x 4
  // samples) against sub-sample phases, each with the sums of its halves
  // and of all four: outs[i][u], u < 4, is the halved sum of the absolute
  // 4x4 Hadamard coefficients of the 4x4 block u of source strip sources[i]
  // (rows source_stride apart) less the reference samples
  // refs[i][j * row_step + 4 * (4 u + c)] (row j, column c of the block);
  // outs[i][4] = outs[i][0] + outs[i][1], outs[i][5] = outs[i][2] +
  // outs[i][3], outs[i][6] the sum of all four and outs[i][7] = 0. May read
  // up to 3 bytes past the last sample of each row.
  void (*satd_phase_strips)(const byte* const* sources, std::ptrdiff_t source_stride, const byte* const* refs,
                            int count, std::ptrdiff_t row_step, std::uint16_t* const* outs);
  // satd and sad of differences already formed: a w x h block (w, h = 4, 8
  // or 16) of ints -255..255, diff[y * stride + x]. A block stored column by
  // column gives the same values (the transform of a transposed 4x4 block
  // is the transposed transform).
  int (*satd_residual)(const int* diff, std::ptrdiff_t stride, int w, int h);
  int (*sad_residual)(const int* diff, std::ptrdiff_t stride, int w, int h);
  // satd_residual of `count` 4x4 blocks of differences against one source
  // block: out[m] = satd_residual(source - preds[m], 4, 4, 4), source and
  // preds[m] 16 ints 0..255 each in the same order (row or column major).
  // The vector forms take four blocks per transform.
  void (*satd_residual_4x4s)(const int* source, const int* const* preds, int count, int* out);
  // The cost of an intra 16x16 prediction from its residual (ints -255..255,
  // 16 a row; column by column gives the same): over the sixteen 4x4 blocks
  // the sum of the absolute values of their 4x4 Hadamard coefficients but
  // the first, plus the sum of the absolute Hadamard coefficients of the
  // 4x4 block of those first coefficients, each divided by 4 (truncating).
  // Not halved.
  int (*intra16x16_cost)(const int* residual);
};

// The planes of accumulate_sads: plane `to` = plane `a` + plane `b`. The
// 4x8 blocks at 4x4 blocks 0, 1, 2, 3, 8, 9, 10, 11 (planes 16..23), the
// 8x4 blocks at 0, 2, .., 14 (24..31), the 8x8 blocks at 0, 2, 8, 10 (32..35)
// from the 4x8 ones, the 8x16 blocks at 0, 2 (36, 37) and the 16x8 blocks at
// 0, 8 (38, 39) from the 8x8 ones, and the 16x16 block (40) from the 8x16
// ones.
struct SadSum {
  int to, a, b;
};
inline constexpr int kSadPlanes = 41;
inline constexpr SadSum kSadSums[25] = {
    {16, 0, 4},   {17, 1, 5},   {18, 2, 6},   {19, 3, 7},   {20, 8, 12},  {21, 9, 13},  {22, 10, 14},
    {23, 11, 15}, {24, 0, 1},   {25, 2, 3},   {26, 4, 5},   {27, 6, 7},   {28, 8, 9},   {29, 10, 11},
    {30, 12, 13}, {31, 14, 15}, {32, 16, 17}, {33, 18, 19}, {34, 20, 21}, {35, 22, 23}, {36, 32, 34},
    {37, 33, 35}, {38, 32, 33}, {39, 34, 35}, {40, 36, 37}};

// Bytes the vector forms of window_sads may read past a window row.
inline constexpr int kWindowSadSlack = 32;

// The table in use, and the individual forms (nullptr where the processor
// lacks the instructions). The AVX-512 table holds AVX-512 forms of the
// kernels where they pay, the AVX2 forms elsewhere.
const SadKernels& sad_kernels();
const SadKernels& sad_kernels_scalar();
const SadKernels* sad_kernels_avx2();
const SadKernels* sad_kernels_avx512();

// ---------------------------------------------------------------------------
// Interpolation: sample access of the upsampled references.

struct InterpolationKernels {
  const char* name;
  // The w x h block (w, h = 4, 8 or 16) of every fourth sample of every
  // row_step-th row: out[j * 16 + i] = s[j * row_step + 4 * i], the samples
  // of one sub-sample phase of an upsampled reference. May read up to 3 bytes
  // past the last sample of each row.
  void (*fetch_phase_block)(const byte* s, std::ptrdiff_t row_step, int w, int h, byte* out);
  // The decoder's quarter-sample luma prediction of a w x h block (w, h = 4,
  // 8 or 16) at phase (dx, dy), 0..3, from the border-extended samples around
  // its full-sample origin s, which may be read from 4 rows and columns
  // before it to 8 past its last: out[j * 16 + i] (see motion_comp.h).
  void (*quarter_pel_block)(const byte* s, std::ptrdiff_t stride, int dx, int dy, int w, int h, byte* out);
  // The decoder's bilinear chroma prediction of a side x side block (side 2,
  // 4 or 8) from the samples s[j * stride + i], i, j = 0..side, with the
  // weights of phase (fx, fy) in 1/d samples, d = 1 << log2_d (8 or 16):
  // out[j * 16 + i] = ((d - fx)(d - fy) s(i, j) + fx (d - fy) s(i + 1, j) +
  // (d - fx) fy s(i, j + 1) + fx fy s(i + 1, j + 1) + d * d / 2) / (d * d).
  void (*chroma_block)(const byte* s, std::ptrdiff_t stride, int fx, int fy, int log2_d, int side, byte* out);
  // A w x h block of samples (w, h up to 16; 16 a row) into the decoder's
  // prediction array, indexed [column][row]: out[ox + i][oy + j] =
  // block[j * 16 + i].
  void (*block_to_columns)(const byte* block, int w, int h, MacroblockBlock& out, int ox, int oy);
  // The upsampling of a quarter-sample reference, one row of cells at a
  // time (interpolation.cpp): from the full samples f[t] and the unrounded
  // horizontal six-tap sums s[t] of the six rows t = 0..5 around it (cell
  // row t = 2), for x < count: g[x] = f[2][x], b[x] = half_sample(s[2][x]),
  // h[x] = half_sample(vertical six-tap of f[.][x]) and j[x] =
  // centre_half_sample(vertical six-tap of s[.][x]) (see interpolation.h).
  void (*half_grid_row)(const int* const f[6], const int* const s[6], int count, byte* g, byte* b, byte* h, byte* j);
  // The four samples of each cell x < count of one row of an upsampled
  // quarter-sample reference: out[4 x + k] = mean2(a[k][x], b[k][x]),
  // except, with `corner`, out[4 x + 3] = mean4(g[x], g[x + 1], ng[x],
  // ng[x + 1]).
  void (*quarter_cell_row)(const byte* const a[4], const byte* const b[4], bool corner, const byte* g,
                           const byte* ng, int count, byte* out);
};

const InterpolationKernels& interpolation_kernels();
const InterpolationKernels& interpolation_kernels_scalar();
const InterpolationKernels* interpolation_kernels_avx2();

// The AVX2 forms of quarter_pel_block, chroma_block, block_to_columns,
// half_grid_row and quarter_cell_row (common/kernels_mc_avx2.cpp), reached through interpolation_kernels_avx2().
void quarter_pel_block_avx2(const byte* s, std::ptrdiff_t stride, int dx, int dy, int w, int h, byte* out);
void chroma_block_avx2(const byte* s, std::ptrdiff_t stride, int fx, int fy, int log2_d, int side, byte* out);
void block_to_columns_avx2(const byte* block, int w, int h, MacroblockBlock& out, int ox, int oy);
void half_grid_row_avx2(const int* const f[6], const int* const s[6], int count, byte* g, byte* b, byte* h, byte* j);
void quarter_cell_row_avx2(const byte* const a[4], const byte* const b[4], bool corner, const byte* g, const byte* ng,
                           int count, byte* out);

// ---------------------------------------------------------------------------
// The 4x4 transforms.

struct TransformKernels {
  const char* name;
  void (*forward4x4)(Block4x4& block);
  void (*inverse4x4)(const Block4x4& coef, const MacroblockBlock& pred, int ioff, int joff, Block4x4& out);
  // The levels of a block's sixteen coefficients and their dequantised
  // values: levels[4 x + y] = quantise(coef[x][y], qp, offset) and
  // values[4 x + y] = dequantise(levels[4 x + y], qp).
  void (*quantise4x4)(const Block4x4& coef, int qp, int offset, int* levels, int* values);
};

const TransformKernels& transform_kernels();
const TransformKernels& transform_kernels_scalar();
// 32-bit lanes; the inverse takes the plain form for coefficients beyond
// +-2^19, whose sums could leave 32 bits, the quantisation for coefficients
// of 2^21 and more or offsets outside 0..2^20 - 1.
const TransformKernels* transform_kernels_avx2();

// ---------------------------------------------------------------------------
// Deblocking: one segment of an edge (see common/deblock.h, filter_edge).

// The strengths of the two sides of one segment of an edge and whether the
// blocks move apart there.
struct EdgeSegment {
  int strength_p;
  int strength_q;
  bool motion_step;
};

struct FilterKernels {
  const char* name;
  // The four segments of one edge of a macroblock, each as filter_edge
  // (common/deblock.h) filters it: luma 4 lines a segment, chroma 2; segment k starts k
  // segments along the edge from dst and work.
  void (*filter_segments)(byte* dst, std::ptrdiff_t dst_stride, const byte* work, std::ptrdiff_t work_stride, int dir,
                          bool luma, int qp, const EdgeSegment* segments, bool mb_edge);
};

const FilterKernels& filter_kernels();
const FilterKernels& filter_kernels_scalar();
const FilterKernels* filter_kernels_avx2();

// Whether the AVX2 forms, and the AVX-512 forms (AVX-512 F, BW, VL, CD and
// VBMI), may run: the processor has them and the environment variable
// H26L_KERNELS ("scalar" or "avx2") does not hold the choice below them.
bool cpu_has_avx2();
bool cpu_has_avx512();

}  // namespace h26l
