/*
 * Tests the motion search from its single sub-sample stages up to the choice of block type,
 * reference and intra or inter. Vectors and costs are compared with values worked out by hand, by
 * brute force over clamped samples, or by a plainer search done in full. The code under test reads
 * and writes the globals img, pic, inp, refpic and search, so the order of calls is part of each
 * test: SetUpSearch, then the reference pictures, then SetMacroblock, then the search.
 * SourceFromReference cuts the source for the current macroblock and therefore follows
 * SetMacroblock.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "encoder/distortion.h"
#include "encoder/macroblock.h"
#include "encoder/mode_decision.h"
#include "motion_test_support.h"

using namespace enc;
using namespace motion_test;

namespace {

// Samples are drawn row by row from a generator seeded here, so equal arguments give the same
// picture; AllModesChoosesAsEveryTypeSearchedInFull relies on this to build a noisy twin of a
// reference. get_mem2D takes the height first.
Array2D<byte> RandomPicture(int width, int height, unsigned seed) {
  Array2D<byte> p;
  h26l::get_mem2D(p, height, width);
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> any(0, 255);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) p[y][x] = static_cast<byte>(any(rng));
  return p;
}

// A block of the current macroblock ready for the refinement stages.
struct Block {
  byte source[256];
  BlockSearch search{};
  Block(int x, int y, int w, int h, int type, int pred_x, int pred_y, int slot = 0) {
    // Rows of source lie 16 bytes apart whatever the block width, and only the first w bytes of a
    // row are filled. The samples are read at the current macroblock, so orig_luma and
    // SetMacroblock must be in place before a Block is built.
    for (int i = 0; i < h; ++i)
      for (int j = 0; j < w; ++j) source[i * 16 + j] = pic->orig_luma[img->pel_row + y + i][img->pel_col + x + j];
    // The res value is 2 when vectors count eighth samples and 1 when they count quarters; the
    // prediction is given in those same vector units. The reference is one slot of the upsampled
    // luma, so it must have been stored already.
    search = {x,     y, w, h, type, 0, {pred_x, pred_y}, 0, inp->MVResolution == 1 ? 2 : 1, refpic->ref_luma_up[slot],
              source};
  }
};

// Cost of the candidate m of a stage, every sample through the clamped
// accessors.
int ClampedCandidateCost(const Block& block, bool eighth_stage, int mx, int my) {
  const BlockSearch& b = block.search;
  // Candidates of the half and quarter stages are in quarter samples even when vectors are in
  // eighths, so the scale 4 * res brings them to the units of the prediction: with res 2 a
  // candidate of 3 is weighed as 6. In the eighth stage both are in eighths already.
  const int rate = eighth_stage ? MotionVectorCost(8, 8, b.type, img->qp, b.pred[0], b.pred[1], mx, my)
                                : MotionVectorCost(4, 4 * b.res, b.type, img->qp, b.pred[0], b.pred[1], mx, my);
  int sum = 0;
  for (int by = 0; by < b.h; by += 4)
    for (int bx = 0; bx < b.w; bx += 4) {
      int diff[4][4];
      for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
          const int y = img->pel_row + b.y + by + i;
          const int x = img->pel_col + b.x + bx + j;
          // Multiplying the sample position by 4 or 8 puts it on the grid of the stage before the
          // candidate is added: row 20 with my = -3 reads quarter row 77. The accessor clamps
          // positions outside the picture, so candidates need no bounds check here.
          const int ref = eighth_stage ? h26l::GetEighthPelSampleClamped(b.reference, 8 * y + my, 8 * x + mx)
                                       : h26l::GetQuarterPelSampleClamped(b.reference, 4 * y + my, 4 * x + mx);
          diff[i][j] = block.source[(by + i) * 16 + bx + j] - ref;
        }
      // The measure is taken per 4x4 block and added up, so a 16x8 block is the sum of eight of
      // them.
      sum += SATD4x4(inp->UseHadamard, diff);
    }
  return rate + sum;
}

// One stage by brute force: candidates centre + step * offset[k], k = first..8.
StageBest ClampedStage(const Block& block, bool eighth_stage, int cx, int cy, int step, int first, StageBest best) {
  // The half-sample stage passes first = 0, because its starting cost 999999 stands for nothing
  // measured yet. The later stages pass 1, since best already carries the cost of the centre from
  // the stage before.
  for (int k = first; k <= 8; ++k) {
    const int mx = cx + step * search->SearchOrderX[k];
    const int my = cy + step * search->SearchOrderY[k];
    const int cost = ClampedCandidateCost(block, eighth_stage, mx, my);
    // Strictly less, so a tie keeps the incoming best, and among equal candidates the earliest in
    // the search order stays.
    if (cost < best.cost) best = {mx, my, cost, true};
  }
  return best;
}

// The macroblock's block_mv entries equal searched(x, y, ref, type).
void ExpectVectorsFromSearched(int ref, int type, const char* name) {
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      // block_mv is indexed by component, row and column with the columns shifted by 4, while
      // searched_mv takes x before y and the component last. Without the shift another block's
      // vector would be compared.
      EXPECT_EQ(pic->block_mv[0][img->blk_row + y][img->blk_col + x + 4], img->searched_mv(x, y, ref, type)[0]) << name;
      EXPECT_EQ(pic->block_mv[1][img->blk_row + y][img->blk_col + x + 4], img->searched_mv(x, y, ref, type)[1]) << name;
    }
}

// Noise smoothed over 3x3 samples: small blocks still tell positions apart,
// and sub-sample positions lie between their integer neighbours.
Array2D<byte> TexturedPicture(int width, int height, unsigned seed) {
  const Array2D<byte> noise = RandomPicture(width, height, seed);
  Array2D<byte> p;
  h26l::get_mem2D(p, height, width);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      int sum = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
          sum += noise[std::clamp(y + dy, 0, height - 1)][std::clamp(x + dx, 0, width - 1)];
      // Positions outside the picture repeat the border sample, so nine samples are added at the
      // corners too and the mean stays within 0 to 255.
      p[y][x] = static_cast<byte>(sum / 9);
    }
  return p;
}

}  // namespace

// The source is cut from the reference at a known displacement, so the search must bring back that
// vector in all sixteen entries, whatever the block size. Vectors count quarter samples at
// resolution 0 and eighths at resolution 1: 3, 6 is 0.75 right and 1.5 down, while 16, -24 is a
// whole-sample move of 2 right and 3 up.
TEST(MotionRefine, FindsTheExactSubSampleDisplacement) {
  // Small blocks need a texture that a 4x4 window tells apart.
  struct Case {
    int resolution, hadamard, type, mv_x, mv_y;
    bool noise;
  };
  const Case cases[] = {{0, 0, 1, 3, 6, false}, {0, 1, 1, -7, -2, false},  {0, 1, 4, 5, -1, true},
                        {0, 0, 7, -2, 1, true}, {1, 0, 1, 5, -3, false},   {1, 1, 1, -11, 13, false},
                        {1, 1, 3, 7, 9, false}, {1, 0, 1, 16, -24, false}, {1, 1, 7, -3, 5, true}};
  for (const Case& c : cases) {
    SetUpSearch({.resolution = c.resolution, .hadamard = c.hadamard});
    StoreReference(0, c.noise ? TexturedPicture(64, 64, 3) : SmoothPicture(64, 64));
    SetMacroblock(1, 2);
    SourceFromReference(0, c.mv_x, c.mv_y);
    // The final 0 is the RD lambda, so this search runs without RD.
    BlockTypeMotionSearch(0, c.type, pic->ref_index_map, pic->block_mv, img->mv_pred, kSearchP, img->searched_mv, 0);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(img->searched_mv(x, y, 0, c.type)[0], c.mv_x)
            << c.resolution << " type " << c.type << " mv " << c.mv_x << "," << c.mv_y;
        EXPECT_EQ(img->searched_mv(x, y, 0, c.type)[1], c.mv_y)
            << c.resolution << " type " << c.type << " mv " << c.mv_x << "," << c.mv_y;
        // ref_index_map has no column shift, unlike the vector arrays.
        EXPECT_EQ(pic->ref_index_map[img->blk_row + y][img->blk_col + x], 0);
      }
    ExpectVectorsFromSearched(0, c.type, "vector array");
  }
}

TEST(MotionRefine, StagesReadTheBorderExtendedPictureAnywhere) {
  // Each stage's result equals a brute force over the clamped accessors, for
  // blocks whose candidates lie inside the picture, straddle its edges or lie
  // far outside.
  struct Case {
    int resolution, mb_col, mb_row, x, y, w, h, type, centre_x, centre_y;
  };
  // Centres are in quarter samples for both resolutions. The centre -20, -12 starts 5 samples left
  // of and 3 above macroblock 0, 0, and -600, 900 moves a block 150 columns left and 225 rows
  // down, far outside the 64x64 picture.
  const Case cases[] = {
      {0, 1, 1, 0, 0, 16, 16, 1, 1, -3},  {0, 0, 0, 0, 0, 16, 16, 1, -20, -12}, {0, 3, 3, 12, 12, 4, 4, 7, 10, 6},
      {0, 3, 0, 8, 0, 8, 16, 3, 7, -5},   {0, 2, 1, 4, 8, 4, 8, 6, -600, 900},  {1, 1, 1, 0, 0, 16, 16, 1, -2, 6},
      {1, 0, 0, 0, 0, 8, 8, 4, -10, -30}, {1, 3, 3, 12, 12, 4, 4, 7, 5, 2},     {1, 3, 2, 8, 4, 8, 4, 5, 2000, -3},
  };
  for (const Case& c : cases) {
    SetUpSearch({.resolution = c.resolution, .hadamard = 1});
    StoreReference(0, RandomPicture(64, 64, 7));
    pic->orig_luma.copy_from(RandomPicture(64, 64, 8));
    img->qp = 12;
    SetMacroblock(c.mb_col, c.mb_row);
    const Block block(c.x, c.y, c.w, c.h, c.type, 3, -1);
    const StageBest half = HalfPelRefine(block.search, c.centre_x, c.centre_y);
    const StageBest want_half =
        ClampedStage(block, false, c.centre_x, c.centre_y, 2, 0, {c.centre_x, c.centre_y, 999999, false});
    EXPECT_EQ(half.mv_x, want_half.mv_x);
    EXPECT_EQ(half.mv_y, want_half.mv_y);
    EXPECT_EQ(half.cost, want_half.cost);
    const StageBest quarter = QuarterPelRefine(block.search, half);
    // The brute force starts from the result of the tested half stage and not from want_half, so a
    // failure in one stage is not reported again by the next.
    const StageBest want_quarter = ClampedStage(block, false, half.mv_x, half.mv_y, 1, 1, half);
    EXPECT_EQ(quarter.mv_x, want_quarter.mv_x);
    EXPECT_EQ(quarter.mv_y, want_quarter.mv_y);
    EXPECT_EQ(quarter.cost, want_quarter.cost);
    if (c.resolution == 1) {
      const StageBest eighth = EighthPelRefine(block.search, quarter);
      // A quarter-sample vector is doubled to become the centre in eighths. Its cost is carried
      // over unchanged, since it belongs to the same position.
      const StageBest want_eighth = ClampedStage(block, true, 2 * quarter.mv_x, 2 * quarter.mv_y, 1, 1,
                                                 {2 * quarter.mv_x, 2 * quarter.mv_y, quarter.cost, quarter.found});
      EXPECT_EQ(eighth.mv_x, want_eighth.mv_x);
      EXPECT_EQ(eighth.mv_y, want_eighth.mv_y);
      EXPECT_EQ(eighth.cost, want_eighth.cost);
    }
  }
}

TEST(MotionRefine, StageTiesKeepThePreviousVector) {
  // A uniform reference and source: only the rate differs. Lengths 2 and 3
  // (and 4 and 6) cost the same, so the prediction can make a neighbour
  // exactly as cheap as the centre.
  struct Case {
    const char* name;
    int resolution, stage;  // 0 half, 1 quarter, 2 eighth
    int pred_x, start_cost;
    int want_x, want_cost;
  };
  // The samples match, so costs are rates alone, and the last + 1 is the vertical component. In
  // the first case the centre 0 is 6 away from the prediction -6 and costs 7 + 1; the candidate -2
  // is 4 away and costs 7 + 1 too, so the centre stays. In the second the distances are 12 and 8
  // eighths, both 9 + 1.
  const Case cases[] = {
      {"half: a tie keeps the integer vector", 0, 0, -6, 0, 0, 7 + 1},
      {"half: eighth-sample vectors, same tie", 1, 0, -12, 0, 0, 9 + 1},
      {"quarter: a tie keeps the half-stage vector", 0, 1, -3, 5 + 1, 0, 5 + 1},
      {"quarter: one unit cheaper moves", 0, 1, -3, 5 + 2, -1, 5 + 1},
      {"quarter with eighth-sample vectors: a tie keeps it", 1, 1, -6, 7 + 1, 0, 7 + 1},
      {"eighth: a tie keeps the quarter-stage vector", 1, 2, -3, 5 + 1, 0, 5 + 1},
  };
  for (const Case& c : cases) {
    SetUpSearch({.resolution = c.resolution});
    StoreReference(0, UniformPicture(64, 64, 90));
    pic->orig_luma.fill(90);
    SetMacroblock(1, 1);
    const Block block(0, 0, 16, 8, 2, c.pred_x, 0);
    StageBest best;
    if (c.stage == 0) {
      best = HalfPelRefine(block.search, 0, 0);
    } else if (c.stage == 1) {
      // This stage does not measure its centre again, so the cost is passed in. Given 5 + 2
      // instead of 5 + 1, the candidate -1, which costs 5 + 1, is strictly cheaper and the vector
      // moves.
      best = QuarterPelRefine(block.search, {0, 0, c.start_cost, true});
    } else {
      best = EighthPelRefine(block.search, {0, 0, c.start_cost, true});
    }
    EXPECT_EQ(best.mv_x, c.want_x) << c.name;
    EXPECT_EQ(best.mv_y, 0) << c.name;
    EXPECT_EQ(best.cost, c.want_cost) << c.name;
  }
}

TEST(MotionRefine, AllModesTieBreaksGoToTheLaterTypeAndReference) {
  struct TypeCase {
    std::initializer_list<int> types;
    int want_mode;
  };
  // On flat pictures only the zero vectors cost anything, so fewer blocks are cheaper. Types 2 and
  // 3 have two blocks each and tie, as 5 and 6 do with eight; type 4 has four and loses to 3. Type
  // 1 beats the later types, so it must be strictly cheaper than they are.
  const TypeCase type_cases[] = {{{2, 3}, 3}, {{5, 6}, 6}, {{2, 3, 4}, 3}, {{1, 2, 3, 4, 5, 6, 7}, 1}, {{7}, 7}};
  for (const TypeCase& c : type_cases) {
    SetUpSearch({});
    StoreReference(0, UniformPicture(64, 64, 90));
    pic->orig_luma.fill(90);
    SetMacroblock(1, 1);
    EnableOnly(c.types);
    int mode = -1, w = 0, h = 0, slot = -1, cost = 0;
    const int ref = MotionSearchAllModes(pic->ref_index_map, pic->block_mv, img->mv_pred, &mode, &w, &h, &slot,
                                         kSearchP, &cost, img->searched_mv);
    EXPECT_EQ(ref, 0);
    EXPECT_EQ(mode, c.want_mode);
    EXPECT_EQ(w, inp->block_size[c.want_mode][0]);
    EXPECT_EQ(h, inp->block_size[c.want_mode][1]);
    EXPECT_EQ(slot, 0);
  }

  // Reference 0 misses the source by 2 everywhere; reference 1 holds it
  // exactly but costs 2 lambda: with lambda 1 the two tie.
  struct RefCase {
    int qp, want_ref, want_cost;
  };
  // At QP 0 lambda is 1: reference 0 costs 2 for the samples, 2 for the vector and -16, which is
  // -12; reference 1 costs 2 for its number, 0 and 2, then -16, also -12, and the later one wins.
  // At QP 4 lambda is 2: reference 0 gives 2 + 4 - 32 = -26 against 4 + 0 + 4 - 32 = -24, so
  // reference 0 wins.
  const RefCase ref_cases[] = {{0, 1, 2 + 0 + 2 - 16}, {4, 0, 2 + 2 * 2 - 2 * 16}};
  for (const RefCase& c : ref_cases) {
    SetUpSearch({.refs = 2});
    img->pic_number = 2;  // reference 0 in slot 1, reference 1 in slot 0
    img->usable_refs = 2;
    img->qp = c.qp;
    EnableOnly({1});
    Array2D<byte> source = UniformPicture(64, 64, 100);
    // Both samples lie in macroblock 1, 1, which covers rows and columns 16 to 31. Each is one
    // above the flat reference, which makes the difference of 2.
    source[20][21] = source[27][30] = 101;
    StoreReference(1, UniformPicture(64, 64, 100));
    StoreReference(0, source);
    pic->orig_luma.copy_from(source);
    SetMacroblock(1, 1);
    int mode = -1, w = 0, h = 0, slot = -1, cost = 0;
    const int ref = MotionSearchAllModes(pic->ref_index_map, pic->block_mv, img->mv_pred, &mode, &w, &h, &slot,
                                         kSearchP, &cost, img->searched_mv);
    EXPECT_EQ(ref, c.want_ref) << c.qp;
    EXPECT_EQ(slot, c.want_ref == 0 ? 1 : 0) << c.qp;
    EXPECT_EQ(cost, c.want_cost) << c.qp;
  }
}

TEST(MotionRefine, ReferencesSearchedFollowTheReferenceSettings) {
  struct Case {
    const char* name;
    int refs, additional, usable, pic_type;
    bool backward;
    std::vector<int> searched;  // search_setup_done of index 0..ref_slot_count
  };
  // The flags have ref_slot_count + 1 entries, the last one for the backward search. One reference
  // plus reference 3 needs four slots and so five flags; reference 3 is searched with 4 usable
  // references but not with 3.
  const std::vector<Case> cases = {
      {"one reference plus reference 3", 1, 3, 4, 1, false, {1, 0, 0, 1, 0}},
      {"four references", 4, 0, 4, 1, false, {1, 1, 1, 1, 0}},
      {"fewer usable than configured", 4, 0, 2, 1, false, {1, 1, 0, 0, 0}},
      {"additional reference not yet usable", 1, 3, 3, 1, false, {1, 0, 0, 0, 0}},
      {"B forward", 3, 0, 3, 2, false, {1, 1, 1, 0}},
      {"B backward: the next P picture only", 3, 0, 3, 2, true, {0, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    SetUpSearch({.refs = c.refs, .additional = c.additional, .b_frames = 1});
    img->pic_number = 5;
    img->usable_refs = c.usable;
    img->pic_type = c.pic_type;
    const Array2D<byte> picture = SmoothPicture(64, 64);
    // The slots and the next-P store are filled in every case, so the flags differ because of the
    // settings and not because a picture is absent.
    for (int s = 0; s < img->ref_slot_count; ++s) StoreReference(s, picture);
    pic->recon_luma.copy_from(picture);
    interpolate_quarter_pel(NextPReference());
    pic->orig_luma.copy_from(SmoothPicture(64, 64, 0.5));
    SetMacroblock(2, 1);
    EnableOnly({1, 4});
    int cost = 0;
    if (c.pic_type == 1) {
      int mode, w, h, slot;
      MotionSearchAllModes(pic->ref_index_map, pic->block_mv, img->mv_pred, &mode, &w, &h, &slot, kSearchP, &cost,
                           img->searched_mv);
    } else if (c.backward) {
      EXPECT_EQ(BackwardMotionSearchB(&cost), 0) << c.name;
      // Backward modes number 16x16 as 2 and a later type t as 2t + 1, so 9 leads back to type 4.
      // Forward modes use 1 and 2t, so 8 is type 4 there. Only types 1 and 4 are enabled, which
      // limits the modes to these.
      const int t = img->bwd_mode == 2 ? 1 : (img->bwd_mode - 1) / 2;
      EXPECT_TRUE(img->bwd_mode == 2 || img->bwd_mode == 9) << c.name;
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
          EXPECT_EQ(pic->bwd_mv[0][img->blk_row + y][img->blk_col + x + 4], img->searched_mv(x, y, 0, t)[0]);
    } else {
      const int ref = ForwardMotionSearchB(&cost);
      const int t = img->fwd_mode == 1 ? 1 : img->fwd_mode / 2;
      EXPECT_TRUE(img->fwd_mode == 1 || img->fwd_mode == 8) << c.name;
      // Reference numbers count back from the picture before the current one: for picture 5 with 3
      // slots, reference 0 is in slot 4 % 3 = 1.
      EXPECT_EQ(img->fwd_ref_slot, (img->pic_number - ref - 1) % img->ref_slot_count) << c.name;
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
          EXPECT_EQ(pic->fwd_mv[1][img->blk_row + y][img->blk_col + x + 4], img->searched_mv(x, y, ref, t)[1]);
    }
    EXPECT_LT(cost, 999999) << c.name;
    // Comparing the whole vector also shows that no reference outside the settings was set up.
    EXPECT_EQ(search->search_setup_done, c.searched) << c.name;
  }
}

TEST(MotionRefine, IntraWinsOnlyWhenStrictlyCheaper) {
  for (int intra_less : {0, 1}) {
    SetUpSearch({});
    StoreReference(0, SmoothPicture(64, 64));
    SetMacroblock(2, 1);
    SourceFromReference(0, 5, -6);
    int mode, w, h, slot, inter_cost = 0;
    MotionSearchAllModes(pic->ref_index_map, pic->block_mv, img->mv_pred, &mode, &w, &h, &slot, kSearchP, &inter_cost,
                         img->searched_mv);
    // The decision below searches the same macroblock again, so the flags left by the first search
    // are cleared to make it set up its references anew.
    ResetSearchSetupDone();
    img->imod = 1;  // as left by an intra 16x16 trial
    MacroblockData& mb = img->mb_data[static_cast<std::size_t>(img->current_mb_nr)];
    mb.intra_kind = 2;
    // The intra cost offered is the inter cost itself or one less. An equal cost keeps inter; one
    // less is enough for intra.
    const int ref = DecideInterOrIntraP(inter_cost - intra_less);
    EXPECT_EQ(ref, 0);
    if (intra_less) {
      // When intra wins, imod and intra_kind stay as the trial left them and the vectors are set
      // to zero. When inter wins, both must be replaced, imod 1 by 2 and intra_kind 2 by 0; the
      // odd starting values make a forgotten reset visible.
      EXPECT_EQ(img->mb_type, 9);
      EXPECT_EQ(img->imod, 1);
      EXPECT_EQ(mb.intra_kind, 2);
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
          EXPECT_EQ(pic->block_mv[0][img->blk_row + y][img->blk_col + x + 4], 0);
          EXPECT_EQ(pic->block_mv[1][img->blk_row + y][img->blk_col + x + 4], 0);
        }
    } else {
      EXPECT_EQ(img->mb_type, mode);
      EXPECT_EQ(img->imod, 2);
      EXPECT_EQ(mb.intra_kind, 0);
      EXPECT_EQ(img->mb_ref_slot, 0);
      EXPECT_EQ(img->blk_w, w);
      ExpectVectorsFromSearched(0, img->mb_type, "inter");
      EXPECT_EQ(pic->block_mv[0][img->blk_row][img->blk_col + 4], 5);
      EXPECT_EQ(pic->block_mv[1][img->blk_row][img->blk_col + 4], -6);
    }
  }
}

TEST(MotionRefine, OnlyTheZeroVectorOnReferenceZeroWithoutCoefficientsIsACopy) {
  // The source is a reference picture itself, read at a whole-sample vector,
  // so the 16x16 block matches exactly and leaves no coefficients; only the
  // zero vector on reference 0 makes the macroblock a copy (type 0).
  struct Case {
    const char* name;
    int refs;
    int source_ref;  // reference number the source is read from
    int mv_x;
    int type, ref_no;
  };
  const Case cases[] = {
      {"zero vector, reference 0", 1, 0, 0, 0, 0},
      {"two samples to the right", 1, 0, 8, 1, 0},
      {"zero vector, reference 1", 2, 1, 0, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Settings s;
    s.refs = c.refs;
    SetUpSearch(s);
    img->pic_number = 2;
    img->usable_refs = c.refs;
    img->qp = 20;
    // Reference r of picture 2 lives in slot (1 - r) mod the slot count.
    const int source_slot = (img->pic_number - c.source_ref - 1) % img->ref_slot_count;
    for (int r = 0; r < c.refs; ++r) {
      const int slot = (img->pic_number - r - 1) % img->ref_slot_count;
      // Phase 1.5 makes the other reference a different picture, so only the source reference
      // matches exactly.
      StoreReference(slot, SmoothPicture(64, 64, r == c.source_ref ? 0.0 : 1.5));
    }
    SetMacroblock(1, 1);
    SourceFromReference(source_slot, c.mv_x, 0);
    BeginMacroblock();
    EncodeMacroblock();
    const MacroblockData& mb = img->mb_data[static_cast<std::size_t>(img->current_mb_nr)];
    EXPECT_EQ(mb.intra_kind, 0);
    EXPECT_EQ(mb.cbp, 0);
    // cbp is 0 in all three cases, so the type depends on the vector and the reference alone. A
    // move of 8 quarter samples or the use of reference 1 keeps the macroblock at type 1, because
    // a copy carries neither.
    EXPECT_EQ(img->mb_type, c.type);
    EXPECT_EQ(mb.ref_no, c.ref_no);
    EXPECT_EQ(pic->block_mv[0][img->blk_row][img->blk_col + 4], c.mv_x);
  }
}

TEST(MotionRefine, DistortionsKeptFromEarlierTypesChangeNoResult) {
  // All seven types searched in turn on one macroblock (later types reuse the
  // 4x4 distortions measured for earlier ones) give the same vectors and
  // costs as each type searched alone on a freshly begun macroblock, for both
  // vector resolutions, with and without the Hadamard.
  struct Case {
    int resolution, hadamard, mb_col, mb_row;
  };
  const Case cases[] = {{0, 1, 1, 1}, {0, 0, 3, 0}, {1, 1, 0, 2}, {1, 0, 2, 3}};
  for (const Case& c : cases) {
    SetUpSearch({.resolution = c.resolution, .hadamard = c.hadamard});
    StoreReference(0, TexturedPicture(64, 64, 11));
    pic->orig_luma.copy_from(TexturedPicture(64, 64, 12));
    // Column x + 24 takes column x from one row further down, so these samples match 24 columns to
    // the left and 1 row down. recon_luma still holds the picture given to StoreReference, and
    // std::min keeps the row inside it at y = 63.
    for (int y = 0; y < 64; ++y)  // part of the source follows the reference closely
      for (int x = 0; x < 40; ++x) pic->orig_luma[y][x + 24] = pic->recon_luma[std::min(y + 1, 63)][x];
    img->qp = 16;
    SetMacroblock(c.mb_col, c.mb_row);
    int together[8];
    int vectors[8][16][2];
    for (int t = 1; t <= 7; ++t) {
      together[t] =
          BlockTypeMotionSearch(0, t, pic->ref_index_map, pic->block_mv, img->mv_pred, kSearchP, img->searched_mv, 0);
      // Saved now, because the second loop writes the same searched_mv entries.
      for (int i = 0; i < 16; ++i)
        for (int k = 0; k < 2; ++k) vectors[t][i][k] = img->searched_mv(i % 4, i / 4, 0, t)[k];
    }
    for (int t = 1; t <= 7; ++t) {
      // Beginning the macroblock again before each type drops the distortions kept from the types
      // before it. Without this the loop would reuse them as the first one does and prove nothing.
      SetMacroblock(c.mb_col, c.mb_row);
      EXPECT_EQ(
          BlockTypeMotionSearch(0, t, pic->ref_index_map, pic->block_mv, img->mv_pred, kSearchP, img->searched_mv, 0),
          together[t])
          << "resolution " << c.resolution << " hadamard " << c.hadamard << " type " << t;
      for (int i = 0; i < 16; ++i)
        for (int k = 0; k < 2; ++k)
          EXPECT_EQ(img->searched_mv(i % 4, i / 4, 0, t)[k], vectors[t][i][k]) << "type " << t << " block " << i;
    }
  }
}

TEST(MotionRefine, AllModesChoosesAsEveryTypeSearchedInFull) {
  // The search over all modes stops a type as soon as it cannot win; its
  // choice, cost and the winner's vectors and predictions must be those of
  // every reference and type searched in full, the later one winning ties.
  // References of different quality make many types stop early.
  struct Case {
    int resolution, hadamard, qp, pic_type, mb_col, mb_row;
  };
  const Case cases[] = {{0, 1, 16, 1, 1, 1}, {0, 0, 28, 1, 2, 0}, {1, 1, 24, 1, 0, 2}, {0, 1, 20, 2, 3, 3},
                        {1, 0, 31, 2, 1, 2}};
  for (const Case& c : cases) {
    SetUpSearch({.refs = 3, .resolution = c.resolution, .hadamard = c.hadamard, .b_frames = c.pic_type == 2});
    // With picture 3 and three slots, reference r lives in slot 2 - r, which is why the stores
    // below run against the reference numbers.
    img->pic_number = 3;
    img->usable_refs = 3;
    img->pic_type = c.pic_type;
    img->qp = c.qp;
    const Array2D<byte> good = TexturedPicture(64, 64, 21);
    StoreReference(2, good);                        // reference 0
    StoreReference(1, TexturedPicture(64, 64, 22));  // reference 1: unrelated
    Array2D<byte> near = TexturedPicture(64, 64, 21);  // reference 2: reference 0 with noise
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) near[y][x] = static_cast<byte>(std::clamp(near[y][x] + ((x * 7 + y * 3) % 5) - 2, 0, 255));
    StoreReference(0, near);
    pic->orig_luma.copy_from(good);
    for (int y = 0; y < 64; ++y)  // the source moves by a sample and a half against reference 0 in part
      for (int x = 0; x < 40; ++x) pic->orig_luma[y][x + 24] = good[std::min(y + 1, 63)][std::min(x + 2, 63)];
    const int direction = c.pic_type == 2 ? kSearchForwardB : kSearchP;
    const std::string name = "resolution " + std::to_string(c.resolution) + " qp " + std::to_string(c.qp) +
                             " pic_type " + std::to_string(c.pic_type);

    SetMacroblock(c.mb_col, c.mb_row);
    int best = 999999, best_ref = -1, best_type = -1;
    for (int i = 0; i < 3; ++i)
      for (int t = 1; t <= 7; ++t) {
        // Reference 0 costs nothing for its number and the others 2 lambda, so references 1 and 2
        // pay the same. The <= below lets the later type or reference win a tie, the rule the
        // tested search has to follow.
        const int cost = 2 * QpLambdaTable[c.qp] * std::min(i, 1) +
                         BlockTypeMotionSearch(i, t, pic->ref_index_map, pic->block_mv, img->mv_pred, direction, img->searched_mv, 0);
        if (cost <= best) {
          best = cost;
          best_ref = i;
          best_type = t;
        }
      }
    int want_mv[16][2], want_pred[16][2];
    for (int b = 0; b < 16; ++b)
      for (int k = 0; k < 2; ++k) {
        want_mv[b][k] = img->searched_mv(b % 4, b / 4, best_ref, best_type)[k];
        want_pred[b][k] = img->mv_pred(b % 4, b / 4, best_ref, best_type)[k];
      }
    // Both searches write the same arrays. Overwriting the winner's entries with 12345 keeps a
    // type that was stopped too early from passing on values left by the full search.
    for (int b = 0; b < 16; ++b)
      for (int k = 0; k < 2; ++k)
        img->searched_mv(b % 4, b / 4, best_ref, best_type)[k] = img->mv_pred(b % 4, b / 4, best_ref, best_type)[k] = 12345;

    SetMacroblock(c.mb_col, c.mb_row);
    int mode = -1, w = 0, h = 0, slot = -1, cost = 0;
    const int ref = MotionSearchAllModes(pic->ref_index_map, pic->block_mv, img->mv_pred, &mode, &w, &h, &slot, direction, &cost,
                                         img->searched_mv);
    EXPECT_EQ(ref, best_ref) << name;
    EXPECT_EQ(cost, best) << name;
    // A P search reports the type itself; a forward B search reports 16x16 as 1 and a later type t
    // as 2t.
    EXPECT_EQ(mode, direction == kSearchP ? best_type : best_type == 1 ? 1 : 2 * best_type) << name;
    // Block sizes in units of 4x4 blocks: type 2, which is 16x8, gives 4 and 2, so its predictions
    // are compared at blocks 0 and 8 only, while the vectors are compared at all sixteen.
    const int w4 = inp->block_size[best_type][0] / 4, h4 = inp->block_size[best_type][1] / 4;
    for (int b = 0; b < 16; ++b)
      for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(img->searched_mv(b % 4, b / 4, best_ref, best_type)[k], want_mv[b][k]) << name << " block " << b;
        if (b % 4 % w4 == 0 && b / 4 % h4 == 0) {  // the prediction is kept at each block's first 4x4 block
          EXPECT_EQ(img->mv_pred(b % 4, b / 4, best_ref, best_type)[k], want_pred[b][k]) << name << " block " << b;
        }
      }
  }
}

TEST(MotionRefine, ATypeThatOnlyTiesTheBestIsSearchedToTheEnd) {
  // The source is reference 0 two samples right and one down; 16x8 and 8x16
  // both cost the rate of that vector for their first block and the least
  // rate for their second, which predicts it. The later type wins the tie,
  // so its search must not stop: every one of its blocks gets its vector.
  SetUpSearch({});
  img->qp = 8;
  StoreReference(0, SmoothPicture(64, 64));
  SetMacroblock(0, 0);
  SourceFromReference(0, 8, 4);
  EnableOnly({2, 3});
  // 12345 marks entries the search never reached. Both blocks of type 3 have to be written, since
  // all sixteen entries are compared with 8, 4 below.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) img->searched_mv(x, y, 0, 3)[0] = img->searched_mv(x, y, 0, 3)[1] = 12345;
  int mode = -1, w = 0, h = 0, slot = -1, cost = 0;
  MotionSearchAllModes(pic->ref_index_map, pic->block_mv, img->mv_pred, &mode, &w, &h, &slot, kSearchP, &cost, img->searched_mv);
  const int lambda = QpLambdaTable[8];
  EXPECT_EQ(mode, 3);
  // The samples match exactly, so only rates remain. The first 8x16 block is predicted from 0, 0
  // and pays for 8, 4; the second is predicted from the first and pays one lambda for each
  // component.
  EXPECT_EQ(cost, MotionVectorCost(4, 4, 3, 8, 0, 0, 8, 4) + 2 * lambda);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      EXPECT_EQ(img->searched_mv(x, y, 0, 3)[0], 8) << x << "," << y;
      EXPECT_EQ(img->searched_mv(x, y, 0, 3)[1], 4) << x << "," << y;
    }
}

TEST(MotionRefine, TypeSearchEqualsTheStagesMeasuredOneByOne) {
  // The search of a type (kept distortions, measures that stop early,
  // batched 4x4 blocks) against each block searched by the stages alone
  // (no kept distortions) in the same order: the same vectors and costs,
  // with and without RD, for both vector resolutions, every type, and
  // macroblocks inside the picture and at its edges.
  struct Case {
    int resolution, mb_col, mb_row;
    double lambda;
  };
  const Case cases[] = {{0, 1, 1, 0}, {0, 0, 2, 0}, {1, 2, 1, 0}, {0, 2, 2, 3.5}, {1, 1, 2, 7.25}, {0, 3, 3, 1.5}};
  for (const Case& c : cases) {
    SetUpSearch({.resolution = c.resolution, .hadamard = 1});
    StoreReference(0, TexturedPicture(64, 64, 31));
    pic->orig_luma.copy_from(TexturedPicture(64, 64, 32));
    // These samples match 16 columns to the left and 2 rows down. Macroblock column 0 keeps its
    // unrelated texture, which the case with mb_col 0 searches.
    for (int y = 0; y < 64; ++y)  // part of the source follows the reference closely
      for (int x = 0; x < 48; ++x) pic->orig_luma[y][x + 16] = pic->recon_luma[std::min(y + 2, 63)][x];
    img->qp = 12;
    for (int t = 1; t <= 7; ++t) {
      const std::string name = "resolution " + std::to_string(c.resolution) + " lambda " + std::to_string(c.lambda) +
                               " type " + std::to_string(t);
      SetMacroblock(c.mb_col, c.mb_row);
      const int total =
          BlockTypeMotionSearch(0, t, pic->ref_index_map, pic->block_mv, img->mv_pred, kSearchP, img->searched_mv, c.lambda);
      int vectors[16][2];
      for (int i = 0; i < 16; ++i)
        for (int k = 0; k < 2; ++k) vectors[i][k] = img->searched_mv(i % 4, i / 4, 0, t)[k];

      // The macroblock is begun again so that the predictions below come from vectors this loop
      // has written, not from those the type search left.
      SetMacroblock(c.mb_col, c.mb_row);
      const int w = inp->block_size[t][0], h = inp->block_size[t][1];
      const SearchRanges ranges = SearchRangesOf(0, t);
      int want_total = 0;
      for (int y = 0; y < 16; y += h)
        for (int x = 0; x < 16; x += w) {
          int pred[2];
          PredictMotionVector(pred, pic->ref_index_map, pic->block_mv, 0, x, y, w, h);
          // One fill serves all blocks of the type, so it is done at the first block only, ahead
          // of the integer search that uses it.
          if (x == 0 && y == 0)
            FillBlockSAD(0, pic->ref_index_map, pic->block_mv, img->mv_pred, refpic->Refbuf11[0].data(), ranges.fill, false, c.lambda != 0);
          Block block(x, y, w, h, t, pred[0], pred[1]);
          // Set before the refinement stages, which get lambda through the descriptor; the integer
          // search takes it as an argument.
          block.search.lambda = c.lambda;
          int vx = 0, vy = 0;
          FastFullIntegerBlockSearch(block.search.res, pred[0], pred[1], ranges.search, 0, t, x, y, &vx, &vy, c.lambda);
          // The integer search returns whole samples, hence the factor 4 to reach quarter units.
          // The result of the half stage is the centre and the cost to beat for the quarter stage.
          StageBest best = QuarterPelRefine(block.search, HalfPelRefine(block.search, 4 * vx, 4 * vy));
          // Quarter units times res are vector units: 5 stays 5 at resolution 0 and becomes 10 at
          // resolution 1, where the eighth stage then replaces it.
          int v[2] = {best.mv_x * block.search.res, best.mv_y * block.search.res};
          if (c.resolution == 1) {
            best = EighthPelRefine(block.search, best);
            v[0] = best.mv_x;
            v[1] = best.mv_y;
          }
          want_total += best.cost;
          for (int j = 0; j < h / 4; ++j)
            for (int i = 0; i < w / 4; ++i) {
              const int bx = x / 4 + i, by = y / 4 + j;
              EXPECT_EQ(vectors[4 * by + bx][0], v[0]) << name << " block " << x << "," << y;
              EXPECT_EQ(vectors[4 * by + bx][1], v[1]) << name << " block " << x << "," << y;
              // Written back before the next block starts, because PredictMotionVector reads
              // block_mv. Without this the second block of a 16x8 search could be predicted from a
              // stale vector, and both its cost and its vector could differ.
              pic->block_mv[0][img->blk_row + by][img->blk_col + bx + 4] = v[0];
              pic->block_mv[1][img->blk_row + by][img->blk_col + bx + 4] = v[1];
            }
        }
      EXPECT_EQ(total, want_total) << name;
    }
  }
}
