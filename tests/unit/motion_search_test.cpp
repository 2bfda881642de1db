/*
 * Checks motion estimation from the bottom up: the spiral order of candidates, the bit cost of a
 * vector, the window centre, the SAD planes, and the integer search that combines them. Expected
 * values are either worked out by hand in tables or recomputed by a plain loop over samples or
 * candidates. The tests share global state (img, pic, inp, search, refpic), so each sets up the
 * search first, then where needed stores references, places a macroblock and plants a neighbour
 * vector. Some tests run the real SAD fill, while others write SADs, centres and pos_00 by hand to
 * isolate the integer search.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <set>
#include <utility>

#include "encoder/distortion.h"
#include "motion_test_support.h"

using namespace enc;
using namespace motion_test;

namespace {

// Width and height in samples, indexed by block type. Entry 0 only keeps the types 1 to 7 aligned
// with their index.
constexpr int kShapes[8][2] = {{0, 0}, {16, 16}, {16, 8}, {8, 16}, {8, 8}, {8, 4}, {4, 8}, {4, 4}};

// Gives the blocks of `type` at BlockSAD index 0 the SAD `value` at every
// position, and centres the window on the macroblock.
void FlatBlockSad(int type, int value) {
  // Larger types have fewer blocks, so some block indices have no plane and must be skipped.
  for (int b = 0; b < 16; ++b)
    if (search->BlockSAD.plane(0, type, b))
      for (int i = 0; i < search->BlockSAD.positions(); ++i) search->BlockSAD.set_sad(0, type, b, i, value);
  // With the centre on the macroblock, a spiral offset is itself the vector. That puts the zero
  // vector at spiral index 0, which pos_00 has to agree with.
  search->search_center_x[0] = img->pel_col;
  search->search_center_y[0] = img->pel_row;
  search->pos_00[0] = 0;
}

// Makes the left neighbour macroblock (which must exist) predict `mv` for
// reference 0 and leaves the upper ones unavailable (top row).
void LeftNeighbourVector(int mv_x, int mv_y) {
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i) {
      // The two arrays use different column origins: block_mv columns run four higher than
      // ref_index_map columns, so both statements address the same left macroblock.
      pic->ref_index_map[img->blk_row + j][img->blk_col - 4 + i] = 0;
      pic->block_mv[0][img->blk_row + j][img->blk_col + i] = mv_x;
      pic->block_mv[1][img->blk_row + j][img->blk_col + i] = mv_y;
    }
}

}  // namespace

// Each radius r must fill exactly the first (2r+1)^2 indices. The SAD planes and the search limits
// rely on this, because a smaller range is then just a shorter prefix of the same order.
TEST(MotionSearch, SpiralVisitsSquaresOfGrowingRadius) {
  SetUpSearch({});
  EXPECT_EQ(kSpiralSize, 6561);
  // Within a ring, the middle column comes first (above, then below), followed by left and right
  // pairs from top to bottom. Ties between equal costs are settled by this order.
  const std::pair<int, int> first[9] = {{0, 0}, {0, -1}, {0, 1}, {-1, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {1, 1}};
  for (int k = 0; k < 9; ++k) {
    EXPECT_EQ(search->SearchOrderX[k], first[k].first) << k;
    EXPECT_EQ(search->SearchOrderY[k], first[k].second) << k;
  }
  std::set<std::pair<int, int>> seen;
  for (int r = 0; r <= kSpiralRadius; ++r) {
    const int end = (2 * r + 1) * (2 * r + 1);
    // Ring r starts where the square of radius r-1 ends: ring 2 covers indices 9 to 24. Radius 0
    // needs its own start, since (2*0-1)^2 is 1 and would skip index 0.
    for (int i = r == 0 ? 0 : (2 * r - 1) * (2 * r - 1); i < end; ++i) {
      ASSERT_LE(std::max(std::abs(search->SearchOrderX[i]), std::abs(search->SearchOrderY[i])), r) << i;
      // Distinct points within radius r, as many as the square holds, must fill that square.
      // Uniqueness plus the bound above therefore proves that no position is missed.
      ASSERT_TRUE(seen.insert({search->SearchOrderX[i], search->SearchOrderY[i]}).second) << i;
      ASSERT_EQ(SpiralIndexOf(search->SearchOrderX[i], search->SearchOrderY[i]), i);
    }
  }
  EXPECT_EQ(seen.size(), 6561u);
}

TEST(MotionSearch, VectorRateFollowsTheCodeLengthForAnyMagnitude) {
  // The length is twice the number of significant bits of d, plus one: 255 has 8 bits and costs
  // 17, 256 has 9 and costs 19. Pairs on both sides of a power of two catch an off-by-one there.
  const std::pair<unsigned, int> lengths[] = {{0, 1},    {1, 3},     {2, 5},     {3, 5},     {4, 7},
                                              {7, 7},    {8, 9},     {255, 17},  {256, 19},  {511, 19},
                                              {512, 21}, {1023, 21}, {1024, 23}, {70000, 35}};
  for (auto [d, bits] : lengths) EXPECT_EQ(MvCodeLength(d), bits) << d;

  SetUpSearch({});
  // The precomputed table and the function must agree over 0 to 511, so a caller may use either in
  // that span.
  for (int d = 0; d < 512; ++d) EXPECT_EQ(MvCodeLength(static_cast<unsigned>(d)), img->mv_code_length[d]) << d;

  struct Case {
    const char* name;
    int pic_type, a, b, type, qp, px, py, vx, vy, cost;
  };
  // The candidate is scaled by b/a into prediction units, then each component's difference is
  // priced and multiplied by a weight taken from qp. First row: (1, 0) becomes (4, 0), which
  // differs from (1, -2) by 3 and 2, so 5 + 5 bits at weight 10 cost 100. Last row: 39 * 8 + 300 =
  // 612, past the table's 511, costs 21 bits.
  const Case cases[] = {
      {"full samples in quarter units", 1, 1, 4, 2, 20, 1, -2, 1, 0, 10 * (5 + 5)},
      {"full samples in eighth units", 1, 1, 8, 2, 20, 1, -2, 1, 0, 10 * (7 + 5)},
      {"quarter samples in eighth units", 1, 4, 8, 3, 0, 0, 0, -3, 2, 1 * (7 + 7)},
      {"eighth samples", 1, 8, 8, 4, 31, 5, 5, 5, 5, 36 * 2},
      {"zero 16x16 vector of a P picture", 1, 1, 4, 1, 10, 4, 0, 0, 0, 3 * (7 + 1) - 16 * 3},
      {"zero 16x8 vector: no reduction", 1, 1, 4, 2, 10, 4, 0, 0, 0, 3 * (7 + 1)},
      {"zero 16x16 vector of a B picture: no reduction", 2, 1, 4, 1, 10, 4, 0, 0, 0, 3 * (7 + 1)},
      {"difference beyond the table", 1, 1, 8, 2, 0, -300, 0, 39, 0, 1 * (21 + 1)},
  };
  for (const Case& c : cases) {
    // The picture type is read from the global img, not passed in. It decides whether a zero 16x16
    // vector gets the 16-bit reduction, which can make a cost negative: 24 - 48 = -24.
    img->pic_type = c.pic_type;
    EXPECT_EQ(MotionVectorCost(c.a, c.b, c.type, c.qp, c.px, c.py, c.vx, c.vy), c.cost) << c.name;
  }
  // Negative candidates scale as multiplications; the product truncates.
  EXPECT_EQ(MotionVectorCostLambda(2, 1.5, 0, 0, -3, 0), static_cast<int>(1.5 * (9 + 1)));
  // The first argument is a shift: (-2, 1) shifted by 3 is (-16, 8), equal to the prediction. Two
  // bits times 2.25 give 4.5, truncated to 4.
  EXPECT_EQ(MotionVectorCostLambda(3, 2.25, -16, 8, -2, 1), 4);
  EXPECT_EQ(MotionVectorCostLambda(0, 0.7, 1, 0, 0, 0), static_cast<int>(0.7 * (3 + 1)));
}

TEST(MotionSearch, WindowCentreIsThePredictionTruncatedAndClampedWithoutRd) {
  InitSpiralSearch();  // the table below reads it
  struct Case {
    const char* name;
    int resolution;
    bool rd;
    int pred_x, pred_y, range, centre_x, centre_y, pos_00;
  };
  // pos_00 is the spiral index of the zero vector, so it is looked up at the negated centre:
  // centre (-1, 1) gives the index of (1, -1). Truncation matters for negatives, as -5 / 4 must
  // give -1 and not -2.
  const Case cases[] = {
      {"(-5, 7) quarter samples truncate toward zero", 0, false, -5, 7, 8, -1, 1, SpiralIndexOf(1, -1)},
      {"(-5, 7) eighth samples", 1, false, -5, 7, 8, 0, 0, 0},
      {"clamped to the range without RD", 0, false, 400, -400, 8, 8, -8, SpiralIndexOf(-8, 8)},
      {"far outside the picture with RD", 0, true, 400, -400, 8, 100, -100, -1},
      {"eighth samples with RD", 1, true, -801, 87, 8, -100, 10, -1},
  };
  for (const Case& c : cases) {
    SetUpSearch({.resolution = c.resolution});
    StoreReference(0, SmoothPicture(64, 64));
    // Column 1 of the top row has a left neighbour but none above, so the planted vector becomes
    // the prediction. The macroblock must be placed first because LeftNeighbourVector writes
    // relative to its block position.
    SetMacroblock(1, 0);
    LeftNeighbourVector(c.pred_x, c.pred_y);
    // The RD rows expect to read this -1 back, while the other rows must see it replaced by a real
    // spiral index.
    search->pos_00[0] = -1;
    FillBlockSAD(0, pic->ref_index_map, pic->block_mv, img->mv_pred, refpic->Refbuf11[0].data(), c.range, false, c.rd);
    // The fill itself stores the 16x16 prediction in mv_pred. Checking it first separates a wrong
    // prediction from a wrong centre.
    EXPECT_EQ(img->mv_pred(0, 0, 0, 1)[0], c.pred_x) << c.name;
    EXPECT_EQ(img->mv_pred(0, 0, 0, 1)[1], c.pred_y) << c.name;
    EXPECT_EQ(search->search_center_x[0] - img->pel_col, c.centre_x) << c.name;
    EXPECT_EQ(search->search_center_y[0] - img->pel_row, c.centre_y) << c.name;
    EXPECT_EQ(search->pos_00[0], c.pos_00) << c.name;
    EXPECT_EQ(search->search_setup_done[0], 1) << c.name;
  }
}

TEST(MotionSearch, BlockSadOfEveryTypeMatchesTheBorderExtendedPicture) {
  // Macroblocks whose windows lie inside the picture, straddle its corner,
  // and lie wholly outside it (RD centre far away).
  struct Case {
    int mb_col, mb_row;
    bool rd;
    int pred_x, pred_y;
  };
  // In the last row, -200 quarter samples move the centre 50 samples left of column 16. Even the
  // rightmost sample read, -34 + 6 + 15 = -13, is then left of the picture.
  const Case cases[] = {{1, 1, false, 0, 0}, {0, 0, false, 0, 0}, {3, 2, false, 0, 0}, {1, 0, true, -200, 30}};
  for (const Case& c : cases) {
    SetUpSearch({.width = 64, .height = 48, .search_range = 6});
    const Array2D<byte> ref = SmoothPicture(64, 48);
    StoreReference(0, ref);
    const Array2D<byte> source = SmoothPicture(64, 48, 1.3);
    pic->orig_luma.copy_from(source);
    SetMacroblock(c.mb_col, c.mb_row);
    // Column 0 has no left macroblock, and writing one would index before the start of the row.
    if (c.mb_col > 0) LeftNeighbourVector(c.pred_x, c.pred_y);
    FillBlockSAD(0, pic->ref_index_map, pic->block_mv, img->mv_pred, refpic->Refbuf11[0].data(), 6, false, c.rd);
    // Clamping the coordinates repeats the nearest edge sample, so column -13 reads column 0. This
    // models the extended border without using the encoder's own padding.
    auto sample = [&](int y, int x) { return static_cast<int>(ref[std::clamp(y, 0, 47)][std::clamp(x, 0, 63)]); };
    // Range 6 gives 13 positions along each axis, and the spiral index of a position is also its
    // SAD index.
    for (int i = 0; i < 13 * 13; ++i) {
      const int px = search->search_center_x[0] + search->SearchOrderX[i];
      const int py = search->search_center_y[0] + search->SearchOrderY[i];
      for (int t = 1; t <= 7; ++t) {
        const int w = kShapes[t][0], h = kShapes[t][1];
        for (int by = 0; by < 16; by += h)
          for (int bx = 0; bx < 16; bx += w) {
            int sad = 0;
            for (int r = 0; r < h; ++r)
              for (int s = 0; s < w; ++s)
                sad += std::abs(pic->orig_luma[img->pel_row + by + r][img->pel_col + bx + s] -
                                sample(py + by + r, px + bx + s));
            // A block is numbered by the 4x4 raster index of its top left corner. As by is a
            // multiple of 4, by + bx / 4 does this: bx 8, by 4 gives 6, and the 8x8 blocks get 0,
            // 2, 8 and 10.
            ASSERT_EQ(search->BlockSAD.sad(0, t, by + bx / 4, i), sad)
                << "mb " << c.mb_col << "," << c.mb_row << " type " << t << " block " << by + bx / 4 << " pos " << i;
          }
      }
    }
  }
}

TEST(MotionSearch, IntegerSearchTieBreaks) {
  struct Case {
    const char* name;
    int pic_type, type, pred_x, pred_y;
    double lambda;
    int low_sad_index[2];  // positions given low_sad (-1: none)
    int low_sad;
    int want_x, want_y, want_cost;
  };
  // The setup must come before the case table, whose rows read the spiral order.
  SetUpSearch({.search_range = 8});
  SetMacroblock(1, 1);
  const int s = 1000;  // SAD at every other position
  const int right = SpiralIndexOf(1, 0), left = SpiralIndexOf(-1, 0);
  // Rates here have weight 1 when lambda is 0. With prediction (4, 0), the zero vector costs s + 8
  // and (1, 0) costs s + 2, so only the 16-bit reduction lets zero win. With prediction (0, 0),
  // (1, 0) needs 8 bits against 2 for zero, so its SAD must be at least 7 lower: s - 6 merely ties
  // at s + 2.
  const Case cases[] = {
      {"16x16 of a P picture: equal SAD loses to the zero vector", 1, 1, 4, 0, 0, {-1, -1}, 0, 0, 0, s + 8 - 16},
      {"16x8: no zero-vector reduction", 1, 2, 4, 0, 0, {-1, -1}, 0, 1, 0, s + 2},
      {"16x16 of a B picture: no reduction", 2, 1, 4, 0, 0, {-1, -1}, 0, 1, 0, s + 2},
      {"a candidate exactly as cheap as the zero vector loses", 1, 2, 0, 0, 0, {right, -1}, s - 6, 0, 0, s + 2},
      {"one unit cheaper wins", 1, 2, 0, 0, 0, {right, -1}, s - 7, 1, 0, s + 1},
      {"equal candidates: the earlier spiral position", 1, 2, 0, 0, 0, {right, left}, s - 10, -1, 0, s - 2},
      {"range 4 covers the first 81 positions only", 1, 7, 0, 0, 0, {81, -1}, 0, 0, 0, s + 2},
      {"position 80 is inside it",
       1,
       7,
       0,
       0,
       0,
       {80, -1},
       0,
       search->SearchOrderX[80],
       search->SearchOrderY[80],
       11 + 11},
      {"RD: the rate is taken against the prediction in quarter units", 1, 1, 8, -4, 2.5, {-1, -1}, 0, 2, -1, s + 5},
      {"RD: ties keep the earlier position", 1, 2, 0, 0, 1.0, {right, left}, s - 10, -1, 0, s - 2},
  };
  for (const Case& c : cases) {
    img->pic_type = c.pic_type;
    // Every case starts from flat planes, which also wipes the positions lowered by the case
    // before.
    FlatBlockSad(c.type, s);
    for (int i : c.low_sad_index)
      if (i >= 0) search->BlockSAD.set_sad(0, c.type, 0, i, c.low_sad);
    // No case expects 99, so a search that fails to write its result shows up even when the answer
    // is the zero vector.
    int mv_x = 99, mv_y = 99;
    const int range = c.type == 7 ? 4 : 8;
    const int cost = FastFullIntegerBlockSearch(1, c.pred_x, c.pred_y, range, 0, c.type, 0, 0, &mv_x, &mv_y, c.lambda);
    EXPECT_EQ(mv_x, c.want_x) << c.name;
    EXPECT_EQ(mv_y, c.want_y) << c.name;
    EXPECT_EQ(cost, c.want_cost) << c.name;
  }
}

// Setting 0 halves the range for references above 0 and again for types above 1, setting 1 halves
// by reference only, and setting 2 never halves. The fill range ignores the block type because one
// fill serves all types: 39 on reference 3 gives a fill of 19 and a type 2 search of 9.
TEST(MotionSearch, SearchRangesFollowRestrictSearchRange) {
  struct Case {
    int restrict_range, search_range, ref, type, search, fill;
  };
  const Case cases[] = {
      {0, 16, 0, 1, 16, 16}, {0, 16, 0, 7, 8, 16}, {0, 16, 1, 1, 8, 8},   {0, 16, 1, 7, 4, 8},   {0, 39, 3, 2, 9, 19},
      {1, 16, 0, 7, 16, 16}, {1, 16, 1, 7, 8, 8},  {1, 39, 2, 1, 19, 19}, {2, 16, 1, 7, 16, 16}, {2, 39, 4, 5, 39, 39},
  };
  SetUpSearch({});
  for (const Case& c : cases) {
    inp->RestrictSearchRange = c.restrict_range;
    inp->SearchRange = c.search_range;
    const SearchRanges r = SearchRangesOf(c.ref, c.type);
    EXPECT_EQ(r.search, c.search) << c.restrict_range << " " << c.search_range << " " << c.ref << " " << c.type;
    EXPECT_EQ(r.fill, c.fill) << c.restrict_range << " " << c.search_range << " " << c.ref << " " << c.type;
  }
}

TEST(MotionSearch, SmallBlocksOnAnOlderReferenceSearchAQuarterOfTheRange) {
  // SearchRange 16, RestrictSearchRange 0: BlockSAD of reference 1 is filled
  // for range 8 (289 positions), its 4x4 search covers range 4 (81).
  SetUpSearch({.refs = 2, .search_range = 16, .restrict_range = 0});
  img->pic_number = 2;
  img->usable_refs = 2;
  const Array2D<byte> picture = SmoothPicture(64, 64);
  StoreReference(0, picture);
  StoreReference(1, picture);
  SetMacroblock(1, 1);
  pic->orig_luma.copy_from(SmoothPicture(64, 64, 0.4));
  BlockTypeMotionSearch(1, 7, pic->ref_index_map, pic->block_mv, img->mv_pred, kSearchP, img->searched_mv, 0);
  EXPECT_EQ(search->BlockSAD.range(1), 8);
  EXPECT_EQ(search->search_setup_done[1], 1);
  // Only the reference being searched is set up, so reference 0 must remain untouched.
  EXPECT_EQ(search->search_setup_done[0], 0);
  // Every 4x4 vector lies within 4 samples (plus the refinement) of the centre.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      const int* v = img->searched_mv(x, y, 1, 7);
      // The centre is in full samples and the vector in quarter samples, hence the factor 4. The
      // limit is 16 quarter samples of integer search plus up to 3 of refinement.
      EXPECT_LE(std::abs(v[0] - 4 * (search->search_center_x[1] - img->pel_col)), 4 * 4 + 3);
      EXPECT_LE(std::abs(v[1] - 4 * (search->search_center_y[1] - img->pel_row)), 4 * 4 + 3);
    }
}

TEST(MotionSearch, AReferenceSearchedAgainAfterAnotherGetsItsPlanesBack) {
  // The SAD planes hold one reference at a time: a search that comes back to
  // reference 0 after reference 1 replaced them fills them again, as they
  // were (ranges 16 and 8: RestrictSearchRange 0).
  SetUpSearch({.refs = 2, .search_range = 16, .restrict_range = 0});
  img->pic_number = 2;
  img->usable_refs = 2;
  StoreReference(0, SmoothPicture(64, 64));
  StoreReference(1, SmoothPicture(64, 64, 0.7));
  SetMacroblock(1, 1);
  pic->orig_luma.copy_from(SmoothPicture(64, 64, 0.4));
  // Returns a copy, since the next fill overwrites the planes. All seven types are gathered,
  // although the first search asks for type 1 and the last for type 2, so the contents must not
  // depend on the type requested.
  auto planes = [] {
    std::vector<std::uint16_t> all;
    const std::ptrdiff_t entries = (2 * search->BlockSAD.range(0) + 1) * search->BlockSAD.pitch(0);
    for (int t = 1; t <= 7; ++t)
      for (int b = 0; b < 16; ++b)
        if (const std::uint16_t* p = search->BlockSAD.plane(0, t, b)) all.insert(all.end(), p, p + entries);
    return all;
  };
  BlockTypeMotionSearch(0, 1, pic->ref_index_map, pic->block_mv, img->mv_pred, kSearchP, img->searched_mv, 0);
  // The snapshot is only meaningful while reference 0 occupies the planes, so the test stops here
  // otherwise.
  ASSERT_EQ(search->BlockSAD.held(), 0);
  const std::vector<std::uint16_t> first = planes();
  BlockTypeMotionSearch(1, 1, pic->ref_index_map, pic->block_mv, img->mv_pred, kSearchP, img->searched_mv, 0);
  ASSERT_EQ(search->BlockSAD.held(), 1);
  BlockTypeMotionSearch(0, 2, pic->ref_index_map, pic->block_mv, img->mv_pred, kSearchP, img->searched_mv, 0);
  EXPECT_EQ(search->BlockSAD.held(), 0);
  EXPECT_EQ(search->BlockSAD.range(0), 16);
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing the contents of these large
  // vectors.
  EXPECT_TRUE(planes() == first);
}

TEST(MotionSearch, IntegerSearchEqualsTheScanInSpiralOrder) {
  // Random SADs of few distinct values (ties everywhere), values near the
  // largest 16x16 SAD (costs beyond 16 bits), random predictions and window
  // centres, searches narrower than the fill, both resolutions and picture
  // kinds: the search gives what costing every candidate in spiral order
  // gives (the zero vector first, a candidate taken only when strictly
  // cheaper).
  SetUpSearch({.search_range = 16});
  SetMacroblock(2, 1);
  // The fixed seed makes a failing trial repeatable with the same standard library.
  std::mt19937 rng(5);
  struct Case {
    int low, high;  // SADs drawn from low..high
    int qp;
  };
  // 65280 is 256 * 255, the largest 16x16 SAD. It fits in 16 bits with 255 to spare, but at qp 31
  // the weight is 36, so even 8 bits of rate add 288 and pass 65535.
  const Case cases[] = {{0, 3, 0}, {0, 40, 12}, {200, 260, 31}, {0, 65280, 20}, {65200, 65280, 31}};
  for (const Case& c : cases) {
    for (int trial = 0; trial < 24; ++trial) {
      const int type = 1 + trial % 7;
      const int fill = trial % 3 == 0 ? 16 : 8;
      // A halved range scans only a prefix of the filled positions, for example 81 of the 289 for
      // fill 8.
      const int range = trial % 4 == 1 ? fill / 2 : fill;
      // The search takes 1 for quarter and 2 for eighth samples, so u below is the number of
      // vector units per full sample.
      const int resolution = 1 + trial % 2;
      img->pic_type = trial % 5 == 0 ? 2 : 1;
      img->qp = c.qp;
      std::uniform_int_distribution<int> sad(c.low, c.high), offset(-fill, fill), pred(-300, 300);
      search->BlockSAD.set_range(0, fill);
      for (int i = 0; i < (2 * fill + 1) * (2 * fill + 1); ++i) search->BlockSAD.set_sad(0, type, 0, i, sad(rng));
      // Offsets stay within the fill range, so the zero vector always has a stored SAD and a valid
      // pos_00.
      const int cx = offset(rng), cy = offset(rng);
      search->search_center_x[0] = img->pel_col + cx;
      search->search_center_y[0] = img->pel_row + cy;
      search->pos_00[0] = SpiralIndexOf(-cx, -cy);
      const int px = pred(rng), py = pred(rng);
      const int u = 4 * resolution;
      int want_x = 0, want_y = 0;
      // The zero vector is costed before the scan, even when it lies outside the searched range:
      // with fill 8, range 4 and centre (7, 0), its index is beyond the 81 scanned positions.
      int want =
          MotionVectorCost(1, u, type, img->qp, px, py, 0, 0) + search->BlockSAD.sad(0, type, 0, search->pos_00[0]);
      for (int i = 0; i < (2 * range + 1) * (2 * range + 1); ++i) {
        const int vx = cx + search->SearchOrderX[i], vy = cy + search->SearchOrderY[i];
        const int cost = search->BlockSAD.sad(0, type, 0, i) + MotionVectorCost(1, u, type, img->qp, px, py, vx, vy);
        // A strict comparison keeps the earlier candidate on a tie, and keeps the zero vector
        // against any equal one.
        if (cost < want) {
          want = cost;
          want_x = vx;
          want_y = vy;
        }
      }
      int mv_x = 99, mv_y = 99;
      // Passing lambda 0 makes the search take its rate weight from img->qp, as the reference loop
      // does.
      const int cost = FastFullIntegerBlockSearch(resolution, px, py, range, 0, type, 0, 0, &mv_x, &mv_y, 0);
      ASSERT_EQ(cost, want) << "case " << c.low << ".." << c.high << " trial " << trial;
      ASSERT_EQ(mv_x, want_x) << "case " << c.low << ".." << c.high << " trial " << trial;
      ASSERT_EQ(mv_y, want_y) << "case " << c.low << ".." << c.high << " trial " << trial;
    }
  }
}
