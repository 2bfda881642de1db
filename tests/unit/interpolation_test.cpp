/*
 * Checks the upsampled luma references and the block prediction against each other and against a
 * plain model. Random pictures go through the encoder's interpolation into a Reference, whose
 * samples are compared with Model, which computes each value directly from the border-extended
 * picture. The motion compensation tests then use that same Reference as the expected result for
 * predict_luma_block, so they lean on the interpolation tests above them. Chroma prediction is
 * compared with a second formula instead. Fixed seeds keep every run on the same data.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <vector>

#include "common/interpolation.h"
#include "common/motion_comp.h"

using namespace h26l;

namespace {

// A reconstructed picture with chroma.
struct Picture {
  int width, height;
  Array2D<byte> luma, u, v;
  // Planes are indexed [row][column], hence height before width. Chroma has half the luma size in
  // both directions, so both dimensions should be even.
  Picture(int w, int h) : width(w), height(h) {
    get_mem2D(luma, h, w);
    get_mem2D(u, h / 2, w / 2);
    get_mem2D(v, h / 2, w / 2);
  }
};

Picture random_picture(int w, int h, unsigned seed) {
  Picture pic(w, h);
  std::mt19937 rng(seed);
  // Mostly extreme values so that the filters overshoot and clip often.
  std::uniform_int_distribution<int> any(0, 255), pick(0, 3);
  // About a quarter of the samples are 0, a quarter are 255 and the rest are uniform over the byte
  // range.
  auto sample = [&] {
    switch (pick(rng)) {
      case 0: return 0;
      case 1: return 255;
      default: return any(rng);
    }
  };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) pic.luma[y][x] = static_cast<byte>(sample());
  for (int y = 0; y < h / 2; ++y)
    for (int x = 0; x < w / 2; ++x) {
      // Chroma is only copied or blended with non-negative weights here, so it cannot overshoot
      // and needs no extreme values.
      pic.u[y][x] = static_cast<byte>(any(rng));
      pic.v[y][x] = static_cast<byte>(any(rng));
    }
  return pic;
}

// The stores of one reference, built by the encoder's interpolation.
struct Reference {
  Array2D<byte> up, u, v;
  std::vector<byte> full;
  Array2D<int> scratch;
  // The interpolation writes through full.data(), a bare pointer without a size, so the vector
  // must have one element per luma sample before the body runs.
  Reference(const Picture& pic, bool eighth) : full(static_cast<std::size_t>(pic.width * pic.height)) {
    get_mem2D(up, upsampled_rows(pic.height), upsampled_cols(pic.width));
    get_mem2D(u, pic.height / 2, pic.width / 2);
    get_mem2D(v, pic.height / 2, pic.width / 2);
    if (eighth) {
      interpolate_eighth_pel(pic.luma, pic.u, pic.v, up, u, v, full.data(), scratch);
    } else {
      interpolate_quarter_pel(pic.luma, pic.u, pic.v, up, u, v, full.data(), scratch);
    }
  }
};

// Built-in division rounds toward zero, which would give positions left of or above the picture
// the wrong cell. For a = -1 and m = 4 this gives (-1 - 3) / 4 = -1, and mod gives 3; for a = -4
// it gives -1 and 0. The divisor m must be positive.
int floor_div(int a, int m) { return (a >= 0 ? a : a - (m - 1)) / m; }
int mod(int a, int m) { return a - floor_div(a, m) * m; }

// Sample values of the border-extended picture, written out from their
// definitions, for any coordinate.
struct Model {
  // Only a reference is kept, so the picture must outlive the model.
  const Picture& pic;

  int S(int y, int x) const {
    return pic.luma[std::clamp(y, 0, pic.height - 1)][std::clamp(x, 0, pic.width - 1)];
  }
  static int clip(int v) { return std::clamp(v, 0, 255); }

  // Quarter-sample references.
  int Hsum(int y, int x) const {
    // The half sample between x and x + 1, left unrounded and unclipped at 32 times its value,
    // because j filters these sums again.
    return 20 * (S(y, x) + S(y, x + 1)) - 5 * (S(y, x - 1) + S(y, x + 2)) + S(y, x - 2) + S(y, x + 3);
  }
  int b(int y, int x) const { return clip((Hsum(y, x) + 16) >> 5); }
  int h(int y, int x) const {
    return clip((20 * (S(y, x) + S(y + 1, x)) - 5 * (S(y - 1, x) + S(y + 2, x)) + S(y - 2, x) + S(y + 3, x) + 16) >>
                5);
  }
  int j(int y, int x) const {
    // Works on the raw row sums, since clipping them first would change the result wherever a row
    // overshoots. The two passes scale by 32 * 32 = 1024, hence the 512 for rounding and the shift
    // by 10.
    return clip((20 * (Hsum(y, x) + Hsum(y + 1, x)) - 5 * (Hsum(y - 1, x) + Hsum(y + 2, x)) + Hsum(y - 2, x) +
                 Hsum(y + 3, x) + 512) >>
                10);
  }
  int quarter(int qy, int qx) const {
    const int y = floor_div(qy, 4), x = floor_div(qx, 4);
    const int G = S(y, x), G04 = S(y, x + 1), G40 = S(y + 1, x), G44 = S(y + 1, x + 1);
    const int bb = b(y, x), hh = h(y, x), jj = j(y, x), h24 = h(y, x + 1), b42 = b(y + 1, x);
    // The case number is four times the vertical phase plus the horizontal one. For qy = -3 and qx
    // = 6 the cell is row -1, column 1 with phases 1 and 2, so case 6 averages bb and jj.
    switch (mod(qy, 4) * 4 + mod(qx, 4)) {
      case 0: return G;
      // Two-sample means are cut off, not rounded: 10 and 13 give 11. Only the four-sample mean in
      // the last case adds a rounding term.
      case 1: return (G + bb) >> 1;
      case 2: return bb;
      case 3: return (bb + G04) >> 1;
      case 4: return (G + hh) >> 1;
      case 5: return (bb + hh) >> 1;
      case 6: return (bb + jj) >> 1;
      case 7: return (bb + h24) >> 1;
      case 8: return hh;
      case 9: return (hh + jj) >> 1;
      case 10: return jj;
      case 11: return (jj + h24) >> 1;
      case 12: return (hh + G40) >> 1;
      case 13: return (hh + b42) >> 1;
      case 14: return (jj + b42) >> 1;
      default: return (G + G04 + G40 + G44 + 2) >> 2;
    }
  }

  // Eighth-sample references: the quarter grid holds separable 8-tap values.
  static constexpr int taps[3][8] = {{-3, 12, -37, 229, 71, -21, 6, -1},
                                     {-3, 12, -39, 158, 158, -39, 12, -3},
                                     {-1, 6, -21, 71, 229, -37, 12, -3}};
  int Hp(int p, int y, int x) const {
    // Each tap row sums to 256, so an unfiltered sample is scaled by 256 as well; the vertical
    // pass can then treat all four phases alike.
    if (p == 0) return 256 * S(y, x);
    int s = 0;
    // Index 3 falls on sample x and index 4 on x + 1, so phase 1 puts its largest weight, 229, on
    // the nearer sample.
    for (int k = 0; k < 8; ++k) s += taps[p - 1][k] * S(y, x - 3 + k);
    return s;
  }
  int eighth_grid(int qy, int qx) const {
    const int y = floor_div(qy, 4), x = floor_div(qx, 4), dy = mod(qy, 4), dx = mod(qx, 4);
    // One pass leaves a scale of 256, two passes 65536, so the rounding and shift differ. At phase
    // 0 in both directions this returns the sample itself.
    if (dy == 0) return clip((Hp(dx, y, x) + 128) >> 8);
    int s = 0;
    for (int k = 0; k < 8; ++k) s += taps[dy - 1][k] * Hp(dx, y - 3 + k, x);
    return clip((s + 32768) >> 16);
  }
  int eighth(int ey, int ex) const {
    const int v = floor_div(ey, 2), u = floor_div(ex, 2);
    auto Q = [&](int r, int c) { return eighth_grid(r, c); };
    // The remainder has to come from mod: -1 % 2 is -1 in C++, so an odd negative position would
    // be taken for an even one.
    const bool xo = mod(ex, 2) == 1, yo = mod(ey, 2) == 1;
    if (!xo && !yo) return Q(v, u);
    if (xo && !yo) return (Q(v, u) + Q(v, u + 1)) >> 1;
    if (!xo && yo) return (Q(v, u) + Q(v + 1, u)) >> 1;
    const int A = Q(v, u), B = Q(v, u + 1), C = Q(v + 1, u), D = Q(v + 1, u + 1);
    const int A2 = Q(v - 1, u - 1), B2 = Q(v - 1, u + 2), C2 = Q(v + 2, u - 1), D2 = Q(v + 2, u + 2);
    // Each F value weights its own corner by 3 and the outer sample beyond the opposite corner by
    // 1: FA pairs A at (0, 0) with D2 at (2, 2).
    const int FA = (3 * A + D2 + 2) >> 2, FB = (3 * B + C2 + 2) >> 2, FC = (3 * C + B2 + 2) >> 2,
              FD = (3 * D + A2 + 2) >> 2, MAD = (A + D) >> 1, MBC = (B + C) >> 1;
    const int table[4][4] = {{MBC, FB, FA, MAD}, {FC, FD, FC, FD}, {FA, FB, FA, FB}, {MAD, FD, FC, MBC}};
    // Both coordinates are odd here, so the phases 1, 3, 5 and 7 become indices 0 to 3. Position
    // (19, 27) has phases 3 and 3 and picks table[1][1], which is FD.
    return table[mod(ey, 8) / 2][mod(ex, 8) / 2];
  }
};

}  // namespace

TEST(Interpolation, QuarterPelReferenceHoldsTheCellTableEverywhere) {
  // The second size is not square, so a mix-up of width and height would show.
  for (auto [w, h, seed] : {std::tuple{16, 16, 1u}, std::tuple{48, 32, 2u}}) {
    const Picture pic = random_picture(w, h, seed);
    const Reference ref(pic, false);
    const Model model{pic};
    // The 16 extra positions on each side are four full samples of margin in quarter units, which
    // the unclamped access can read.
    for (int y = -16; y < 4 * h + 16; ++y)
      for (int x = -16; x < 4 * w + 16; ++x)
        ASSERT_EQ(GetQuarterPelSample(ref.up, y, x), model.quarter(y, x)) << w << "x" << h << " at " << y << "," << x;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) ASSERT_EQ(ref.full[static_cast<std::size_t>(y * w + x)], pic.luma[y][x]);
    for (int y = 0; y < h / 2; ++y)
      for (int x = 0; x < w / 2; ++x) {
        ASSERT_EQ(ref.u[y][x], pic.u[y][x]);
        ASSERT_EQ(ref.v[y][x], pic.v[y][x]);
      }
  }
}

TEST(Interpolation, EighthPelReferenceHoldsTheEightTapGridEverywhere) {
  const Picture pic = random_picture(32, 16, 3);
  const Reference ref(pic, true);
  const Model model{pic};
  for (int y = -16; y < 4 * 16 + 16; ++y)
    for (int x = -16; x < 4 * 32 + 16; ++x)
      ASSERT_EQ(GetQuarterPelSample(ref.up, y, x), model.eighth_grid(y, x)) << y << "," << x;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 32; ++x) ASSERT_EQ(ref.full[static_cast<std::size_t>(y * 32 + x)], pic.luma[y][x]);
}

TEST(Interpolation, EighthPelAccessFollowsTheEighthRuleInsideAndFarOutside) {
  const Picture pic = random_picture(32, 32, 4);
  const Reference ref(pic, true);
  const Model model{pic};
  // Every position the unclamped access may read.
  for (int y = -32; y <= 8 * 32 + 16 + 7; ++y)
    for (int x = -32; x <= 8 * 32 + 16 + 7; ++x)
      ASSERT_EQ(GetEighthPelSample(ref.up, y, x), model.eighth(y, x)) << y << "," << x;
  for (int y : {-1000, -200, -33, -3, 100, 8 * 32 + 17, 8 * 32 + 300})
    for (int x : {-999, -201, -37, -33, 5, 131, 8 * 32 + 23, 8 * 32 + 301})
      EXPECT_EQ(GetEighthPelSampleClamped(ref.up, y, x), model.eighth(y, x)) << y << "," << x;
}

TEST(Interpolation, QuarterPelClampedAccessReadsTheBorderExtendedPicture) {
  const Picture pic = random_picture(32, 16, 5);
  const Reference ref(pic, false);
  const Model model{pic};
  for (int y : {-100, -17, -16, 3, 63, 4 * 16 + 13, 4 * 16 + 50, 999})
    for (int x : {-101, -18, 0, 77, 4 * 32 + 12, 4 * 32 + 50, 4 * 32 + 51})
      EXPECT_EQ(GetQuarterPelSampleClamped(ref.up, y, x), model.quarter(y, x)) << y << "," << x;
  // The margin cell that a far access lands in keeps the phase.
  EXPECT_EQ(GetQuarterPelSampleClamped(ref.up, -100, 5), GetQuarterPelSample(ref.up, -16, 5));
  // Column 178 has phase 2. The last margin cell covers columns 140 to 143, so the access lands on
  // 142.
  EXPECT_EQ(GetQuarterPelSampleClamped(ref.up, 9, 4 * 32 + 50), GetQuarterPelSample(ref.up, 9, 4 * 32 + 14));
}

TEST(Interpolation, SingleBrightSampleGivesTheSixTapHalfSamples) {
  Picture pic(16, 16);
  // The expected values below hold only if all other samples are zero, as they are in the newly
  // allocated plane.
  pic.luma[5][6] = 255;
  const Reference ref(pic, false);
  EXPECT_EQ(GetQuarterPelSample(ref.up, 4 * 5, 4 * 6 + 2), 159);  // clip((5100 + 16) >> 5)
  EXPECT_EQ(GetQuarterPelSample(ref.up, 4 * 5, 4 * 7 + 2), 0);    // sum -1275
  EXPECT_EQ(GetQuarterPelSample(ref.up, 4 * 5 + 2, 4 * 6), 159);  // the same vertically
}

TEST(Interpolation, UniformPictureGivesItsValueEverywhere) {
  Picture pic(16, 32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 16; ++x) pic.luma[y][x] = 77;
  for (bool eighth : {false, true}) {
    const Reference ref(pic, eighth);
    // Walks the raw store by its own row and column counts, so the margins are checked as well as
    // the picture area.
    for (int y = 0; y < ref.up.rows(); ++y)
      for (int x = 0; x < ref.up.cols(); ++x) ASSERT_EQ(ref.up[y][x], 77) << eighth;
    if (eighth) {
      // Starting at -40 goes past the margin, which begins at -32 in eighth units, so the clamping
      // takes part too.
      for (int y = -40; y < 8 * 32 + 40; ++y)
        for (int x = -40; x < 8 * 16 + 40; ++x) ASSERT_EQ(GetEighthPelSampleClamped(ref.up, y, x), 77);
    }
  }
}

TEST(Interpolation, EighthPositionsCombineTheQuarterGrid) {
  const Picture pic = random_picture(16, 16, 6);
  const Reference ref(pic, true);
  enum Kind { kMeanBC, kMeanAD, kThreeDPlusA2 };
  struct Case {
    int py, px;  // eighth phase inside the cell
    Kind kind;
  };
  const Case cases[] = {{1, 1, kMeanBC}, {7, 7, kMeanBC}, {1, 7, kMeanAD}, {7, 1, kMeanAD}, {3, 3, kThreeDPlusA2}};
  for (const Case& c : cases) {
    const int ey = 8 * 2 + c.py, ex = 8 * 3 + c.px;  // cell (2, 3)
    const int v = ey >> 1, u = ex >> 1;               // quarter sample at or above / left
    // Reads the stored quarter grid rather than Model, so this checks the combining rule alone,
    // whatever the filters produced. Position (19, 27) starts from quarter sample (9, 13).
    auto Q = [&](int dv, int du) { return GetQuarterPelSample(ref.up, v + dv, u + du); };
    const int A = Q(0, 0), B = Q(0, 1), C = Q(1, 0), D = Q(1, 1), A2 = Q(-1, -1);
    const int expected = c.kind == kMeanBC ? (B + C) >> 1 : c.kind == kMeanAD ? (A + D) >> 1 : (3 * D + A2 + 2) >> 2;
    EXPECT_EQ(GetEighthPelSample(ref.up, ey, ex), expected) << c.py << "," << c.px;
  }
}

TEST(Interpolation, FullPelLineClampedRepeatsTheBorderSamples) {
  const int w = 32, h = 16;
  std::vector<byte> full(static_cast<std::size_t>(w * h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) full[static_cast<std::size_t>(y * w + x)] = static_cast<byte>(10 * y + x);
  auto expect_columns = [&](int y, int x, std::initializer_list<int> first_cols) {
    FullPelLine line{};
    const byte* got = GetFullPelLineClamped(full.data(), w, h, y, x, line);
    const int row = std::clamp(y, 0, h - 1);
    // The expected column is formed in long long because x can be INT_MAX - 3, where x + k would
    // overflow int from k = 4 on.
    for (int k = 0; k < 16; ++k)
      EXPECT_EQ(got[k], full[static_cast<std::size_t>(row * w + std::clamp<long long>(0LL + x + k, 0, w - 1))])
          << y << "," << x;
    int k = 0;
    for (int col : first_cols) EXPECT_EQ(got[k++], 10 * row + col) << y << "," << x;
  };
  expect_columns(3, -20, {0, 0, 0, 0});      // all 16 the first sample
  expect_columns(3, -3, {0, 0, 0, 0, 1});    // columns -3..-1, then 0..12
  expect_columns(3, w - 10, {22, 23});       // the last 10, then 6 copies of the last
  expect_columns(3, w + 5, {31, 31});        // beyond the right border: the last sample
  expect_columns(-4, 2, {2, 3});             // rows above and below read the border rows
  expect_columns(h + 9, 2, {2, 3});
  expect_columns(0, INT_MIN, {0});
  expect_columns(0, INT_MAX - 3, {31});
  FullPelLine line{};
  // Compares addresses, not samples: column w - 16 is the last with 16 samples inside the row, so
  // the result must point into the picture and not into line.
  EXPECT_EQ(GetFullPelLineClamped(full.data(), w, h, 5, w - 16, line), GetFullPelLine(full.data(), w, 5, w - 16));
}

// ---- decoder block prediction ----------------------------------------------

namespace {

// The encoder's value for sample (i, j) of a block at (pel_x, pel_y) moved by
// (mv_x, mv_y), from its upsampled reference.
int encoder_sample(const Reference& ref, int mv_resolution, int pel_x, int pel_y, int mv_x, int mv_y, int i, int j) {
  // Resolution 0 counts in quarter samples, so full positions are scaled by 4; otherwise the unit
  // is an eighth and the scale is 8. The clamped access is needed because vectors may point far
  // outside.
  if (mv_resolution == 0) return GetQuarterPelSampleClamped(ref.up, 4 * (pel_y + j) + mv_y, 4 * (pel_x + i) + mv_x);
  return GetEighthPelSampleClamped(ref.up, 8 * (pel_y + j) + mv_y, 8 * (pel_x + i) + mv_x);
}

// A failed ASSERT leaves only this helper, so callers that loop must check HasFatalFailure to
// stop. Predicted blocks are indexed [column][row], unlike the picture planes.
void expect_block_matches(const Picture& pic, const Reference& ref, int res, int pel_x, int pel_y, int mv_x, int mv_y) {
  LumaBlock out;
  predict_luma_block(pic.luma, res, pel_x, pel_y, mv_x, mv_y, out);
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i)
      ASSERT_EQ(out[i][j], encoder_sample(ref, res, pel_x, pel_y, mv_x, mv_y, i, j))
          << "res " << res << " block (" << pel_x << "," << pel_y << ") mv (" << mv_x << "," << mv_y << ") sample ("
          << i << "," << j << ")";
}

}  // namespace

TEST(MotionComp, BlockPredictionEqualsTheEncoderReferenceAtEveryPhase) {
  const int w = 32, h = 48;
  const Picture pic = random_picture(w, h, 7);
  for (int res : {0, 1}) {
    const Reference ref(pic, res == 1);
    const int m = res == 0 ? 4 : 8;
    // Every phase pair, at block positions inside, at each border and across
    // it, and far outside.
    const int block_positions[][2] = {{0, 0}, {12, 20}, {w - 4, h - 4}, {w - 4, 0}, {0, h - 4}};
    const int offsets[] = {-2000, -70, -13, -5, -1, 0, 2, 6, 11, 60, 3000};
    for (auto [px, py] : block_positions)
      for (int oy : offsets)
        for (int ox : offsets)
          for (int dy = 0; dy < m; ++dy)
            for (int dx = 0; dx < m; ++dx) {
              // The offset counts full samples and dx, dy add the phase, also for negative
              // offsets: with m = 4, -13 and 3 give -49, which is 13 samples left at phase 3.
              expect_block_matches(pic, ref, res, px, py, m * ox + dx, m * oy + dy);
              if (HasFatalFailure()) return;
            }
  }
}

TEST(MotionComp, RandomVectorsAroundThePictureMatchTheEncoderReference) {
  const int w = 48, h = 16;
  const Picture pic = random_picture(w, h, 8);
  std::mt19937 rng(9);
  for (int res : {0, 1}) {
    const Reference ref(pic, res == 1);
    const int m = res == 0 ? 4 : 8;
    // Blocks start on multiples of four inside the picture, and vectors reach 30 samples more than
    // its size in each direction, so any block can end up wholly outside on either side.
    std::uniform_int_distribution<int> bx(0, w / 4 - 1), by(0, h / 4 - 1), mvx(-m * (w + 30), m * (w + 30)),
        mvy(-m * (h + 30), m * (h + 30));
    for (int n = 0; n < 4000; ++n) {
      expect_block_matches(pic, ref, res, 4 * bx(rng), 4 * by(rng), mvx(rng), mvy(rng));
      if (HasFatalFailure()) return;
    }
  }
}

TEST(MotionComp, UniformReferencePredictsItsValueForAnyVector) {
  Picture pic(16, 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) pic.luma[y][x] = 201;
  // The extreme vectors no longer fit in int once the scaled block position is added, as with 4 *
  // 12 + INT_MAX. On a uniform picture border samples equal inner ones, so 201 is right for every
  // vector.
  const int vectors[] = {INT_MIN, -1000001, -37, -3, 0, 5, 99, 1000003, INT_MAX};
  for (int res : {0, 1})
    for (int vy : vectors)
      for (int vx : vectors) {
        LumaBlock out;
        predict_luma_block(pic.luma, res, 12, 4, vx, vy, out);
        for (auto& column : out)
          for (int s : column) ASSERT_EQ(s, 201) << res << " " << vx << "," << vy;
      }
}

TEST(MotionComp, VectorsOfAnySizeGiveTheBorderValues) {
  const Picture pic = random_picture(16, 16, 10);
  // Far up-left and far down-right, with the phase kept: the values equal
  // those a moderately far vector of the same phase gives.
  for (int res : {0, 1}) {
    const int m = res == 0 ? 4 : 8;
    const int near_far = 1000 * m;
    // The moderate vectors keep the phase of the huge ones: INT_MIN is a multiple of 4 and 8, so
    // phase 0, while INT_MAX has phase m - 1.
    for (auto [huge, moderate] : {std::pair{INT_MIN, -near_far}, std::pair{INT_MAX, near_far + m - 1}}) {
      LumaBlock got, want;
      predict_luma_block(pic.luma, res, 4, 8, huge, huge, got);
      predict_luma_block(pic.luma, res, 4, 8, moderate, moderate, want);
      for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_EQ(got[i][j], want[i][j]) << res << " " << huge;
    }
    LumaBlock corner;
    predict_luma_block(pic.luma, res, 0, 0, -near_far, -near_far, corner);
    // Sample (3, 3) is the one nearest the picture after a move up and left, and (0, 0) after a
    // move down and right, so each is the last that could miss the corner value.
    EXPECT_EQ(corner[3][3], pic.luma[0][0]);
    predict_luma_block(pic.luma, res, 0, 0, near_far, near_far, corner);
    EXPECT_EQ(corner[0][0], pic.luma[15][15]);
  }
}

TEST(MotionComp, SamplePositionSplitsIntoFloorAndPhase) {
  struct Case {
    int pel, mv, log2_m, size, origin, phase;
  };
  const Case cases[] = {
      {0, -3, 3, 16, -1, 5},          // eighth sample -3: one full sample left, phase 5
      {0, -1, 2, 16, -1, 3},          // quarter sample -1
      {0, -8, 3, 16, -1, 0},          // exactly one full sample left
      {5, 6, 2, 16, 6, 2},            // 5 + 1.5
      {4, -17, 2, 16, -1, 3},         // 4 - 4.25
      {0, INT_MIN, 3, 16, -16, 0},    // far outside: moved to 16 outside, phase kept
      {12, INT_MAX, 2, 16, 32, 3},    // 16 + 16
      {15, 100 * 8 + 7, 3, 16, 32, 7},
  };
  for (const Case& c : cases) {
    // The origin is the floor of the full position, held between -size and 2 * size. For pel 4, mv
    // -17 and four steps per sample, 16 - 17 = -1 gives origin -1 and phase 3.
    const SamplePosition p = split_sample_position(c.pel, c.mv, c.log2_m, c.size);
    EXPECT_EQ(p.origin, c.origin) << c.pel << " " << c.mv;
    EXPECT_EQ(p.phase, c.phase) << c.pel << " " << c.mv;
  }
}

TEST(MotionComp, ChromaPredictionAgreesWithTheTruncatingFormEverywhere) {
  // The chroma prediction floors the position and takes the next sample;
  // the same value comes from truncating divisions x0 = p / d, x1 =
  // (p + d - 1) / d with the phase p & (d - 1), both clamped into the plane,
  // for positions on either side of the picture and any vector.
  const Picture pic = random_picture(32, 32, 11);
  const int cw = 16, ch = 16;
  Array3D<int> mv;  // [column + 4][row][component], 8 x 8 luma 4x4 blocks
  get_mem3Dint(mv, 12, 8, 2);
  std::mt19937 rng(12);
  const int special[] = {INT_MIN, INT_MIN + 1, -1000001, -300, -17, -3, -1, 0, 1, 5, 15, 16, 299, 1000003, INT_MAX};
  std::uniform_int_distribution<int> near(-400, 400), pick(0, 2), index(0, 14);
  for (int res : {0, 1}) {
    // Chroma has half the luma resolution, so a vector unit is an eighth of a chroma sample at
    // resolution 0 and a sixteenth at 1. The 64-bit type keeps positions built from INT_MAX from
    // overflowing.
    const long long d = res == 1 ? 16 : 8;
    for (int n = 0; n < 200; ++n) {
      // About a third of the components come from the special list, which mixes extremes with
      // values next to zero and to whole-sample steps.
      for (int c = 0; c < 8; ++c)
        for (int r = 0; r < 8; ++r)
          for (int k = 0; k < 2; ++k) mv[c + 4][r][k] = pick(rng) == 0 ? special[index(rng)] : near(rng);
      // Steps through the four 8x8 blocks of the 16x16 plane: (0, 0), (8, 0), (0, 8), (8, 8), then
      // again, 50 times each.
      const int chroma_col = 8 * (n % 2), chroma_row = 8 * ((n / 2) % 2);
      MacroblockBlock out;
      predict_chroma_block(ConstPlane(pic.u.data(), pic.u.cols(), cw, ch), res, chroma_col, chroma_row,
                           MvFieldRef::ColumnMajor(mv), out);
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
          const int cx = chroma_col + x, cy = chroma_row + y;
          // One vector serves 2x2 chroma samples, hence cx / 2; the 4 skips the leading columns of
          // the array.
          const long long px = cx * d + mv[cx / 2 + 4][cy / 2][0];
          const long long py = cy * d + mv[cx / 2 + 4][cy / 2][1];
          auto clip = [](long long v, int hi) { return static_cast<int>(std::clamp<long long>(v, 0, hi)); };
          // With d = 8, position 11 gives columns 1 and 2, and position 8 gives column 1 twice.
          // Position -3 gives 0 twice, where flooring gives -1 and 0; after clamping both forms
          // read the border sample, so they agree.
          const int x0 = clip(px / d, cw - 1), x1 = clip((px + d - 1) / d, cw - 1);
          const int y0 = clip(py / d, ch - 1), y1 = clip((py + d - 1) / d, ch - 1);
          // The mask gives the floor phase for negative positions too: -3 & 7 is 5.
          const long long fx = px & (d - 1), fy = py & (d - 1);
          const long long sum = (d - fx) * (d - fy) * pic.u[y0][x0] + fx * (d - fy) * pic.u[y0][x1] +
                                (d - fx) * fy * pic.u[y1][x0] + fx * fy * pic.u[y1][x1];
          // The four weights add up to d * d, so adding half of that rounds to nearest: 32 before
          // dividing by 64 at resolution 0.
          ASSERT_EQ(out[x][y], (sum + d * d / 2) / (d * d))
              << "res " << res << " sample (" << cx << "," << cy << ") position (" << px << "," << py << ")";
        }
    }
  }
}

TEST(MotionCompDeathTest, UnknownResolutionEndsTheProgram) {
  Picture pic(16, 16);
  LumaBlock out;
  // An exit status keeps only its low eight bits on POSIX systems, so a code of 600 is seen as 88.
  EXPECT_EXIT(predict_luma_block(pic.luma, 2, 0, 0, 0, 0, out), testing::ExitedWithCode(600 % 256),
              "wrong mv-resolution: 2\n");
}
