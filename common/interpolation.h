// Sub-sample reference values of the luma: the filters, the upsampled
// reference picture the encoder builds once per reference, and the sample
// access the motion search and motion compensation use.
//
// Both programs compute the same sample values: the encoder stores them in an
// upsampled picture, the decoder forms them per 4x4 block (motion_comp.h).
// The taps, the rounding of every filter stage and the rules by which the
// in-between positions are averaged live here, once, for both.
//
// Coordinates are given row first, then column. Quarter-sample coordinates are
// 4 times, eighth-sample coordinates 8 times full-sample coordinates, 0 at the
// top-left sample. Outside the picture every filter reads the nearest border
// sample.
#pragma once

#include <array>
#include <cstddef>

#include "common/memory.h"

namespace h26l {

// A rectangle of 8-bit samples: `height` rows of `width` samples, rows
// `stride` samples apart.
struct Plane {
  byte* data = nullptr;
  std::ptrdiff_t stride = 0;
  int width = 0;
  int height = 0;

  Plane() = default;
  Plane(byte* d, std::ptrdiff_t s, int w, int h) : data(d), stride(s), width(w), height(h) {}
  Plane(Array2D<byte>& a) : data(a.data()), stride(a.cols()), width(a.cols()), height(a.rows()) {}  // NOLINT
  byte* row(int y) const { return data + y * stride; }
};

struct ConstPlane {
  const byte* data = nullptr;
  std::ptrdiff_t stride = 0;
  int width = 0;
  int height = 0;

  ConstPlane() = default;
  ConstPlane(const byte* d, std::ptrdiff_t s, int w, int h) : data(d), stride(s), width(w), height(h) {}
  ConstPlane(const Array2D<byte>& a) : data(a.data()), stride(a.cols()), width(a.cols()), height(a.rows()) {}  // NOLINT
  ConstPlane(const Plane& p) : data(p.data), stride(p.stride), width(p.width), height(p.height) {}  // NOLINT
  const byte* row(int y) const { return data + y * stride; }
};

// ---------------------------------------------------------------------------
// Filters and rounding shared by both programs.

inline constexpr int SixTapFilter[6] = {1, -5, 20, 20, -5, 1};

// One row per phase (1, 2, 3 quarters), taps for the samples at offsets
// -3..+4 from the left (or upper) full sample; each row sums to 256.
inline constexpr int EighthPelTapTable[3][8] = {
    {-3, 12, -37, 229, 71, -21, 6, -1},
    {-3, 12, -39, 158, 158, -39, 12, -3},
    {-1, 6, -21, 71, 229, -37, 12, -3},
};

constexpr int clip_sample(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// Unrounded six-tap sum over s[-2*step] .. s[3*step]: the half position
// between s[0] and s[step].
template <class T>
inline int six_tap_sum(const T* s, std::ptrdiff_t step) {
  return 20 * (s[0] + s[step]) - 5 * (s[-step] + s[2 * step]) + s[-2 * step] + s[3 * step];
}

// Half sample from one six-tap sum of full samples.
constexpr int half_sample(int sum) { return clip_sample((sum + 16) >> 5); }

// Centre half sample from the six-tap sum of unrounded horizontal sums.
constexpr int centre_half_sample(int sum) { return clip_sample((sum + 512) >> 10); }

// Unrounded eight-tap sum of phase 1..3 over s[-3*step] .. s[4*step].
template <class T>
inline int eighth_tap_sum(int phase, const T* s, std::ptrdiff_t step) {
  const int* t = EighthPelTapTable[phase - 1];
  return t[0] * s[-3 * step] + t[1] * s[-2 * step] + t[2] * s[-step] + t[3] * s[0] + t[4] * s[step] +
         t[5] * s[2 * step] + t[6] * s[3 * step] + t[7] * s[4 * step];
}

// Eighth-resolution grid value from one eight-tap sum of full samples.
constexpr int eighth_grid_sample(int sum) { return clip_sample((sum + 128) >> 8); }

// Eighth-resolution grid value from a vertical eight-tap sum of unrounded
// horizontal sums (a full sample counts 256 times in such a sum).
constexpr int eighth_grid_sample_2d(int sum) { return clip_sample((sum + 32768) >> 16); }

// How a quarter position (dy, dx) of a cell is formed from the half-sample
// grid of quarter-sample references: the mean (rounded down) of two points,
// given in half samples from the cell's full sample (0..2, 2 being the next
// cell); a point that stands alone is listed twice. Position (3, 3) instead
// takes the rounded mean of the four full samples around the cell.
struct QuarterPelRule {
  int a_row, a_col, b_row, b_col;
  bool corners;
};

inline constexpr QuarterPelRule QuarterPelRuleTable[4][4] = {
    {{0, 0, 0, 0, false}, {0, 0, 0, 1, false}, {0, 1, 0, 1, false}, {0, 1, 0, 2, false}},
    {{0, 0, 1, 0, false}, {1, 0, 0, 1, false}, {0, 1, 1, 1, false}, {0, 1, 1, 2, false}},
    {{1, 0, 1, 0, false}, {1, 0, 1, 1, false}, {1, 1, 1, 1, false}, {1, 1, 1, 2, false}},
    {{1, 0, 2, 0, false}, {1, 0, 2, 1, false}, {1, 1, 2, 1, false}, {0, 0, 0, 0, true}},
};

// The four full samples of the corner rule, in half samples.
inline constexpr int QuarterPelCorners[4][2] = {{0, 0}, {0, 2}, {2, 0}, {2, 2}};

constexpr int mean2(int a, int b) { return (a + b) >> 1; }
constexpr int mean4(int a, int b, int c, int d) { return (a + b + c + d + 2) >> 2; }

// How an eighth position is formed from the quarter grid of eighth-sample
// references: with (v, u) the quarter sample at or above / left of the
// position, two points at quarter offsets from (v, u); `blend` weighs the
// first three times against the second, (3a + b + 2) >> 2, otherwise the
// value is their mean (a point that stands alone is listed twice).
struct EighthPelRule {
  int a_row, a_col, b_row, b_col;
  bool blend;
};

constexpr std::array<std::array<EighthPelRule, 8>, 8> make_eighth_pel_rules() {
  // Quarter samples around an odd-odd position: A (v, u), B (v, u+1),
  // C (v+1, u), D (v+1, u+1), and one quarter step beyond each along its
  // diagonal: A2 (v-1, u-1), B2 (v-1, u+2), C2 (v+2, u-1), D2 (v+2, u+2).
  constexpr EighthPelRule M_BC{0, 1, 1, 0, false}, M_AD{0, 0, 1, 1, false};
  constexpr EighthPelRule F_A{0, 0, 2, 2, true}, F_B{0, 1, 2, -1, true};
  constexpr EighthPelRule F_C{1, 0, -1, 2, true}, F_D{1, 1, -1, -1, true};
  // Indexed [row phase 1, 3, 5, 7][column phase 1, 3, 5, 7].
  constexpr EighthPelRule odd[4][4] = {
      {M_BC, F_B, F_A, M_AD},
      {F_C, F_D, F_C, F_D},
      {F_A, F_B, F_A, F_B},
      {M_AD, F_D, F_C, M_BC},
  };
  std::array<std::array<EighthPelRule, 8>, 8> rules{};
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      EighthPelRule r{0, 0, 0, 0, false};
      if ((y & 1) && (x & 1)) {
        r = odd[y >> 1][x >> 1];
      } else if (x & 1) {
        r = {0, 0, 0, 1, false};
      } else if (y & 1) {
        r = {0, 0, 1, 0, false};
      }
      rules[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = r;
    }
  }
  return rules;
}

// Indexed [row phase][column phase], the eighth-sample coordinates mod 8.
inline constexpr std::array<std::array<EighthPelRule, 8>, 8> EighthPelRuleTable = make_eighth_pel_rules();

constexpr int apply_eighth_pel_rule(const EighthPelRule& r, int a, int b) {
  return r.blend ? (3 * a + b + 2) >> 2 : mean2(a, b);
}

// ---------------------------------------------------------------------------
// Upsampled references.
//
// An upsampled luma reference is a plane of 4*height+32 rows of 4*width+32
// samples holding the quarter grid: quarter position (y, x) at row y+16,
// column x+16, for y in -16..4*height+15 and x in -16..4*width+15. The same
// layout serves both vector resolutions: with quarter-sample vectors the
// grid holds the six-tap values, with eighth-sample vectors the eight-tap
// values, from which the eighth positions are formed at access time.

inline constexpr int kUpsampledMargin = 16;  // quarter samples on every side

constexpr int upsampled_rows(int height) { return 4 * height + 2 * kUpsampledMargin; }
constexpr int upsampled_cols(int width) { return 4 * width + 2 * kUpsampledMargin; }

// Shape of the intermediate that the interpolation needs (`interp_buffer`).
constexpr int interp_buffer_rows(int height) { return height + 8; }
constexpr int interp_buffer_cols(int width) { return 4 * width + 32; }

// Builds a quarter-sample reference from a reconstructed picture: the
// upsampled luma `up` (shape above), the two chroma planes copied into
// `ref_u`, `ref_v`, and the full-sample copy `full` (width*height bytes, row
// by row). `interp_buffer` is the caller's scratch; it is allocated here only
// when it is smaller than interp_buffer_rows x interp_buffer_cols.
void interpolate_quarter_pel(ConstPlane luma, ConstPlane u, ConstPlane v, Plane up, Plane ref_u, Plane ref_v,
                             byte* full, Array2D<int>& interp_buffer);

// The same for eighth-sample vectors: the quarter grid holds the separable
// eight-tap values. Which reference slot the stores belong to is the
// caller's business.
void interpolate_eighth_pel(ConstPlane luma, ConstPlane u, ConstPlane v, Plane up, Plane ref_u, Plane ref_v,
                            byte* full, Array2D<int>& interp_buffer);

// The upsampled luma alone, with the quarter-sample or the eighth-sample
// filters (the simulated lossy decoders keep no chroma).
void interpolate_quarter_pel_luma(ConstPlane luma, Plane up, Array2D<int>& interp_buffer);
void interpolate_eighth_pel_luma(ConstPlane luma, Plane up, Array2D<int>& interp_buffer);

// full[i*width + j] = the upsampled value at quarter position (4i, 4j).
void fill_full_pel_reference(ConstPlane up, byte* full, int width, int height);

// Quarter-sample access; the unclamped forms require y in -16..4*height+15
// and x in -16..4*width+15.
inline void PutQuarterPelSample(Plane up, int y, int x, int value) {
  up.data[(y + kUpsampledMargin) * up.stride + x + kUpsampledMargin] = static_cast<byte>(value);
}

inline int GetQuarterPelSample(ConstPlane up, int y, int x) {
  return up.data[(y + kUpsampledMargin) * up.stride + x + kUpsampledMargin];
}

// Moves a coordinate that lies beyond [lo, hi] onto the outermost stored cell
// on that side, keeping its phase (c & cell_mask, that is c mod the cell
// size, also for negative c): the values there equal those of the
// border-extended picture at the original coordinate.
constexpr int clamp_keep_phase(int c, int lo, int hi, int cell_mask) {
  if (c < lo) return lo + (c & cell_mask);
  if (c > hi) return hi + (c & cell_mask);
  return c;
}

// Any y, x.
inline int GetQuarterPelSampleClamped(ConstPlane up, int y, int x) {
  const int height = (up.height - 2 * kUpsampledMargin) / 4;
  const int width = (up.width - 2 * kUpsampledMargin) / 4;
  return GetQuarterPelSample(up, clamp_keep_phase(y, -16, 4 * height + 12, 3),
                             clamp_keep_phase(x, -16, 4 * width + 12, 3));
}

// Eighth-sample access on an eighth-sample reference (y, x in eighth
// samples); the unclamped form requires every quarter sample the rule reads to
// lie in the plane.
inline int GetEighthPelSample(ConstPlane up, int y, int x) {
  const int Y = y + 2 * kUpsampledMargin;
  const int X = x + 2 * kUpsampledMargin;
  const EighthPelRule& r = EighthPelRuleTable[static_cast<std::size_t>(Y & 7)][static_cast<std::size_t>(X & 7)];
  const byte* q = up.data + (Y >> 1) * up.stride + (X >> 1);
  return apply_eighth_pel_rule(r, q[r.a_row * up.stride + r.a_col], q[r.b_row * up.stride + r.b_col]);
}

// Any y, x.
inline int GetEighthPelSampleClamped(ConstPlane up, int y, int x) {
  const int height = (up.height - 2 * kUpsampledMargin) / 4;
  const int width = (up.width - 2 * kUpsampledMargin) / 4;
  return GetEighthPelSample(up, clamp_keep_phase(y, -32, 8 * height + 16, 7),
                            clamp_keep_phase(x, -32, 8 * width + 16, 7));
}

// ---------------------------------------------------------------------------
// Full-sample references: width*height bytes, row by row.

inline void PutFullPelSample(byte* full, int width, int y, int x, int value) {
  full[y * width + x] = static_cast<byte>(value);
}

// The 16 samples of row y from column x on; they must lie in the picture.
inline const byte* GetFullPelLine(const byte* full, int width, int y, int x) { return full + y * width + x; }

// Where GetFullPelLineClamped puts the samples when they are not in the
// picture as they stand; valid until the caller reuses it.
using FullPelLine = std::array<byte, 16>;

// 16 samples of row clamp(y, 0, height-1) at columns x..x+15, each column
// clamped into 0..width-1; any y, x. Points into the buffer when the
// columns all lie in the picture, else into `line`.
const byte* GetFullPelLineClamped(const byte* full, int width, int height, int y, int x, FullPelLine& line);

}  // namespace h26l
