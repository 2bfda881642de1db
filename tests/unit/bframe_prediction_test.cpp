// The B-picture prediction both programs share: the direct-mode vectors with
// their 8-bit temporal distances, the bidirectional average, and the luma and
// chroma predictions of each class against single-reference predictions.
#include <gtest/gtest.h>

#include <random>

#include "common/bframe_prediction.h"
#include "common/motion_comp.h"
#include "plane_test_support.h"

using namespace h26l;
using plane_test::random_plane;

TEST(BframePrediction, DirectVectorsScaleTheColocatedVector) {
  struct Case {
    const char* name;
    int ref, vx, vy, trb, trd;
    DirectVectors expected;
  };
  const Case cases[] = {
      {"one picture step apart, truncating toward zero", 0, 5, -3, 1, 2, {{2, -1}, {-2, 1}}},
      {"two B pictures: the second", 0, 9, -9, 2, 3, {{6, -6}, {-3, 3}}},
      {"co-located intra", -1, 5, -3, 1, 2, {{0, 0}, {0, 0}}},
      {"TRd 0, no valid stream holds it", 1, 5, -3, 4, 0, {{0, 0}, {0, 0}}},
      {"vectors at the ends of int do not overflow", 0, 2147483647, -2147483647 - 1, 1, 2,
       {{1073741823, -1073741824}, {-1073741823, 1073741824}}},
  };
  for (const Case& c : cases) {
    const DirectVectors d = direct_mode_vectors(c.ref, c.vx, c.vy, c.trb, c.trd);
    EXPECT_EQ(d.fwd[0], c.expected.fwd[0]) << c.name;
    EXPECT_EQ(d.fwd[1], c.expected.fwd[1]) << c.name;
    EXPECT_EQ(d.bwd[0], c.expected.bwd[0]) << c.name;
    EXPECT_EQ(d.bwd[1], c.expected.bwd[1]) << c.name;
  }
}

TEST(BframePrediction, TemporalDistancesAreTakenModulo256) {
  EXPECT_EQ(temporal_distance(1, 254), 3);  // tr 1 after a reference at 254: wrapped
  EXPECT_EQ(temporal_distance(7, 5), 2);
  EXPECT_EQ(temporal_distance(300, 44), 0);  // 256 apart: a TRd of 0
  EXPECT_EQ(temporal_distance(5, 7), 254);
  // From the temporal references: tr 1, backward reference at 4, co-located
  // reference at 254 give TRb 3 and TRd 6.
  const DirectVectors d = direct_mode_vectors_at(0, 12, -6, 1, 4, 254);
  EXPECT_EQ(d.fwd[0], 6);
  EXPECT_EQ(d.fwd[1], -3);
  EXPECT_EQ(d.bwd[0], -6);
  EXPECT_EQ(d.bwd[1], 3);
  // A distance of 256 (five references at FrameSkip 63) is a TRd of 0.
  const DirectVectors far = direct_mode_vectors_at(0, 12, -6, 300, 320, 64);
  EXPECT_EQ(far.fwd[0], 0);
  EXPECT_EQ(far.bwd[1], 0);
}

TEST(BframePrediction, BidirectionalAverageRoundsUp) {
  EXPECT_EQ(bidirectional_average(10, 13), 12);
  EXPECT_EQ(bidirectional_average(10, 12), 11);
  EXPECT_EQ(bidirectional_average(254, 255), 255);
  EXPECT_EQ(bidirectional_average(0, 0), 0);
}

namespace {

// Vectors of a 48x32 picture ([column + 4][row][component]): one per
// macroblock, per 8x8 block or per 4x4 block, small and far outside.
void random_vectors(Array3D<int>& mv, std::mt19937& rng) {
  std::uniform_int_distribution<int> near(-40, 40), far(-900, 900), pick(0, 5);
  const int layout = pick(rng) % 3;
  const int whole[2] = {near(rng), near(rng)};
  for (int c = 0; c < 12; ++c)
    for (int r = 0; r < 8; ++r)
      for (int k = 0; k < 2; ++k) mv[c + 4][r][k] = whole[k];
  if (layout == 0) return;
  for (int c = 0; c < 12; c += 2)
    for (int r = 0; r < 8; r += 2) {
      const int v[2] = {pick(rng) == 0 ? far(rng) : near(rng), near(rng)};
      for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 2; ++k) mv[c + i % 2 + 4][r + i / 2][k] = layout == 2 && pick(rng) < 2 ? near(rng) : v[k];
    }
}

}  // namespace

// Each class against predict_luma_block and predict_chroma_block of single
// references, 4x4 block by block: forward, backward, both averaged, and
// direct with a forward reference per block.
TEST(BframePrediction, ClassesCombineTheSingleReferencePredictions) {
  const Array2D<byte> luma[3] = {random_plane(48, 32, 1), random_plane(48, 32, 2), random_plane(48, 32, 3)};
  const Array2D<byte> chroma[3] = {random_plane(24, 16, 4), random_plane(24, 16, 5), random_plane(24, 16, 6)};
  Array3D<int> fwd, bwd;
  get_mem3Dint(fwd, 12 + 4, 8, 2);
  get_mem3Dint(bwd, 12 + 4, 8, 2);
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> ref_of(0, 1);
  for (int n = 0; n < 200; ++n) {
    const int res = n % 2;
    const int imod = kForward + n % 4;
    const int blk_col = 4 * (n % 3), blk_row = 4 * ((n / 3) % 2);
    random_vectors(fwd, rng);
    random_vectors(bwd, rng);
    int slot[16];
    BReferences luma_refs, chroma_refs;
    for (int k = 0; k < 16; ++k) {
      slot[k] = imod == kDirect ? ref_of(rng) : 0;
      luma_refs.forward[k] = luma[slot[k]];
      chroma_refs.forward[k] = chroma[slot[k]];
    }
    luma_refs.backward = luma[2];
    chroma_refs.backward = chroma[2];
    const BVectors vectors{MvFieldRef::ColumnMajor(fwd), MvFieldRef::ColumnMajor(bwd)};
    MacroblockBlock got;
    predict_luma_b(imod, luma_refs, vectors, res, blk_col, blk_row, got);

    const bool f = imod != kBackward, b = imod != kForward;
    for (int k = 0; k < 16; ++k) {
      const int col = blk_col + k % 4, row = blk_row + k / 4;
      LumaBlock pf, pb;
      predict_luma_block(luma[slot[k]], res, 4 * col, 4 * row, fwd[col + 4][row][0], fwd[col + 4][row][1], pf);
      predict_luma_block(luma[2], res, 4 * col, 4 * row, bwd[col + 4][row][0], bwd[col + 4][row][1], pb);
      for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 4; ++y) {
          const int expected = f && b ? bidirectional_average(pf[x][y], pb[x][y]) : (f ? pf[x][y] : pb[x][y]);
          ASSERT_EQ(got[4 * (k % 4) + x][4 * (k / 4) + y], expected) << "luma, case " << n << ", block " << k;
        }
    }

    MacroblockBlock chroma_got;
    predict_chroma_b(imod, chroma_refs, vectors, res, 2 * blk_col, 2 * blk_row, chroma_got);
    MacroblockBlock single[3], backward;
    for (int s = 0; s < 2; ++s)
      predict_chroma_block(chroma[s], res, 2 * blk_col, 2 * blk_row, MvFieldRef::ColumnMajor(fwd), single[s]);
    predict_chroma_block(chroma[2], res, 2 * blk_col, 2 * blk_row, MvFieldRef::ColumnMajor(bwd), backward);
    for (int x = 0; x < 8; ++x)
      for (int y = 0; y < 8; ++y) {
        const int pf = single[slot[4 * (y / 2) + x / 2]][x][y];
        const int expected = f && b ? bidirectional_average(pf, backward[x][y]) : (f ? pf : backward[x][y]);
        ASSERT_EQ(chroma_got[x][y], expected) << "chroma, case " << n << ", sample " << x << "," << y;
      }
  }
}
