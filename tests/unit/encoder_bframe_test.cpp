// B-picture macroblocks in the encoder: the class choice and its tie order,
// the direct vectors from the co-located blocks, the block-size codes and the
// order and content of the B motion elements.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "encoder/bframe.h"
#include "encoder/macroblock.h"
#include "encoder/mb_syntax.h"
#include "encoder_test_support.h"

using namespace enc;
using namespace enc_test;

namespace {

void SetUpBPicture(int refs = 1) {
  PictureSetup setup;
  setup.traced = true;
  setup.pic_type = kBPicture;
  setup.b_frames = 1;
  setup.refs = refs;
  SetUpCodingPicture(setup);
  MoveToMacroblock(12);
}

// Sets the macroblock's 16 vectors of `mv` to (v, v).
void FillMacroblock(Array3D<int>& mv, int v) {
  for (int c = 0; c < 2; ++c)
    for (int j = 0; j < 4; ++j)
      for (int i = 0; i < 4; ++i) mv[c][img->blk_row + j][img->blk_col + i + 4] = v;
}

bool MacroblockIs(const Array3D<int>& mv, int v) {
  for (int c = 0; c < 2; ++c)
    for (int j = 0; j < 4; ++j)
      for (int i = 0; i < 4; ++i)
        if (mv[c][img->blk_row + j][img->blk_col + i + 4] != v) return false;
  return true;
}

}  // namespace

TEST(EncoderBframe, BlockSizeCodes) {
  const int sizes[][3] = {{16, 16, 0}, {16, 8, 1}, {8, 16, 2}, {8, 8, 3}, {8, 4, 4}, {4, 8, 5}, {4, 4, 6}};
  for (const auto& s : sizes) EXPECT_EQ(BlockSizeCodeB(s[0], s[1]), s[2]) << s[0] << "x" << s[1];
}

// Ties go to direct, then backward, forward, bidirectional; intra only when
// strictly cheaper than every other class. The vectors of the classes not
// chosen are zeroed, those of the chosen class stay.
TEST(EncoderBframe, ClassChoiceAndItsTieOrder) {
  struct Case {
    const char* name;
    int intra, forward, backward, bidir, direct;
    int imod, mb_type;
  };
  const Case cases[] = {
      {"direct and backward equal", 50, 60, 40, 60, 40, kDirect, 0},
      {"backward and forward equal", 50, 40, 40, 60, 45, kBackward, 9},
      {"forward and bidirectional equal", 50, 40, 45, 40, 45, kForward, 6},
      {"intra equal to forward", 40, 40, 45, 45, 45, kForward, 6},
      {"bidirectional cheapest", 50, 41, 41, 40, 41, kBidirect, 3},
      {"intra strictly cheapest", 39, 40, 40, 40, 40, kIntra16x16, 17},
  };
  for (const Case& c : cases) {
    SetUpBPicture();
    img->fwd_mode = 6;  // forward 8x16
    img->bwd_mode = 9;  // backward 8x8
    img->imod = kIntra16x16;
    CurrentMacroblock().intra_kind = 2;
    for (Array3D<int>* mv : {&pic->fwd_mv, &pic->bwd_mv, &pic->direct_fwd_mv, &pic->direct_bwd_mv})
      FillMacroblock(*mv, 7);
    SelectMacroblockModeB(c.intra, c.forward, c.backward, c.bidir, c.direct);
    EXPECT_EQ(img->imod, c.imod) << c.name;
    EXPECT_EQ(img->mb_type, c.mb_type) << c.name;
    EXPECT_EQ(CurrentMacroblock().intra_kind, c.imod == kIntra16x16 ? 2 : 0) << c.name;
    const bool f = c.imod == kForward || c.imod == kBidirect;
    const bool b = c.imod == kBackward || c.imod == kBidirect;
    EXPECT_TRUE(MacroblockIs(pic->fwd_mv, f ? 7 : 0)) << c.name;
    EXPECT_TRUE(MacroblockIs(pic->bwd_mv, b ? 7 : 0)) << c.name;
    EXPECT_TRUE(MacroblockIs(pic->direct_fwd_mv, c.imod == kDirect ? 7 : 0)) << c.name;
    EXPECT_TRUE(MacroblockIs(pic->direct_bwd_mv, c.imod == kDirect ? 7 : 0)) << c.name;
  }
}

TEST(EncoderBframe, DirectVectorsFromTheColocatedBlocks) {
  struct Case {
    const char* name;
    int colocated_ref, vx, vy;
    int tr, backward_tr, ref_tr;
    int fwd[2], bwd[2];
  };
  const Case cases[] = {
      {"one picture step apart", 0, 5, -3, 1, 2, 0, {2, -1}, {-2, 1}},
      {"co-located intra", -1, 5, -3, 1, 2, 0, {0, 0}, {0, 0}},
      {"second reference, TRb 5 and TRd 6", 1, 8, 4, 8, 9, 3, {6, 3}, {-1, 0}},
      // 256 apart: the distances are those of the picture headers' 8-bit
      // temporal references, as the decoder takes them (a TRd of 0 gives
      // zero vectors).
      {"backward reference 256 after the co-located one", 0, 600, -600, 64, 256, 0, {0, 0}, {0, 0}},
  };
  for (const Case& c : cases) {
    SetUpBPicture(2);
    img->tr = c.tr;
    seq->prev_p_tr = c.backward_tr;
    refpic->last_P_no[0] = c.colocated_ref == 1 ? 6 : c.ref_tr;
    if (c.colocated_ref == 1) refpic->last_P_no[1] = c.ref_tr;
    for (int j = 0; j < 4; ++j)
      for (int i = 0; i < 4; ++i) {
        pic->ref_index_map[img->blk_row + j][img->blk_col + i] = c.colocated_ref;
        pic->block_mv[0][img->blk_row + j][img->blk_col + i + 4] = c.vx;
        pic->block_mv[1][img->blk_row + j][img->blk_col + i + 4] = c.vy;
      }
    SetDirectModeVectors();
    for (int k = 0; k < 2; ++k) {
      EXPECT_EQ(pic->direct_fwd_mv[k][img->blk_row + 3][img->blk_col + 2 + 4], c.fwd[k]) << c.name;
      EXPECT_EQ(pic->direct_bwd_mv[k][img->blk_row + 1][img->blk_col + 0 + 4], c.bwd[k]) << c.name;
    }
  }
}

// The elements of a bidirectional macroblock with a 16x16 forward and an
// 8x8 backward block size: the two block-size codes, then one forward
// difference pair and four backward pairs; the forward reference first when
// the picture carries reference numbers.
TEST(EncoderBframe, MotionElementsOfABidirectionalMacroblock) {
  for (const int refs : {1, 2}) {
    SetUpBPicture(refs);
    img->imod = kBidirect;
    img->mb_type = 3;
    img->fwd_blk_w = img->fwd_blk_h = 16;
    img->bwd_blk_w = img->bwd_blk_h = 8;
    MacroblockData& mb = CurrentMacroblock();
    mb.ref_no = refs - 1;
    FillMacroblock(pic->fwd_mv, 3);
    for (int j = 0; j < 4; ++j)
      for (int i = 0; i < 4; ++i) {
        pic->bwd_mv[0][img->blk_row + j][img->blk_col + i + 4] = 2 * (j / 2) + i / 2;  // 0..3 by 8x8 block
        pic->bwd_mv[1][img->blk_row + j][img->blk_col + i + 4] = -1;
      }
    img->fwd_mv_pred(0, 0, refs - 1, 1)[0] = 1;  // forward prediction (1, 0)
    const int bits = WriteMotionInfoB();

    struct Element {
      int se_type, value_a;
      const char* trace;
    };
    std::vector<Element> expected;
    if (refs > 1) expected.push_back({h26l::SE_REFFRAME, 1, "B_fw_Reference frame no   1 "});
    expected.push_back({h26l::SE_BFRAME, 0, "B_bidiret_fw_blk  16 x  16 "});
    expected.push_back({h26l::SE_BFRAME, 3, "B_bidiret_bw_blk   8 x   8 "});
    expected.push_back({h26l::SE_MVD, 2, " MVD(0) =   2"});
    expected.push_back({h26l::SE_MVD, 3, " MVD(1) =   3"});
    for (int b = 0; b < 4; ++b) {
      expected.push_back({h26l::SE_MVD, b, nullptr});
      expected.push_back({h26l::SE_MVD, -1, " MVD(1) =  -1"});
    }
    ASSERT_EQ(mb.se_count, static_cast<int>(expected.size())) << refs;
    int sum = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      const SyntaxElement& se = img->mb_elements[i];
      EXPECT_EQ(se.se_type, expected[i].se_type) << refs << ", element " << i;
      EXPECT_EQ(se.value_a, expected[i].value_a) << refs << ", element " << i;
      if (expected[i].trace) {
        EXPECT_STREQ(se.trace, expected[i].trace) << refs << ", element " << i;
      }
      sum += se.bit_len;
    }
    EXPECT_EQ(bits, sum);
    EXPECT_EQ(mb.bit_counters[1], bits);
    // The differences as the CABAC contexts of later blocks read them.
    EXPECT_EQ(mb.mvd[0][3][3][0], 2);
    EXPECT_EQ(mb.mvd[1][3][3][0], 3);
    EXPECT_EQ(mb.mvd[1][0][1][1], -1);
  }
}

// What each prediction class writes in a UVLC picture with reference
// numbers: forward macroblocks their reference number and forward
// differences, backward ones only backward differences, direct ones no motion
// at all (with levels: run, type 0, CBP, delta quantiser and levels; without
// them nothing, the macroblock joins the skip run).
TEST(EncoderBframe, ElementsOfEachPredictionClass) {
  struct Case {
    const char* name;
    int imod, mb_type, block, cbp;  // block: side of the square forward or backward blocks
    std::vector<std::string> traces;
  };
  const Case cases[] = {
      {"forward 8x8 from reference 1", kForward, 8, 8, 0,
       {"MB runlength =   0", "B_MB mode( 0, 0) =   8", "B_fw_Reference frame no   1 ", " MVD(0) =   0",
        " MVD(1) =   5", " MVD(0) =   1", " MVD(1) =   5", " MVD(0) =   2", " MVD(1) =   5", " MVD(0) =   3",
        " MVD(1) =   5", "CBP ( 0, 0) =   0"}},
      {"backward 16x16", kBackward, 2, 16, 0,
       {"MB runlength =   0", "B_MB mode( 0, 0) =   2", " MVD(0) =  -4", " MVD(1) =   6", "CBP ( 0, 0) =   0"}},
      {"direct with a coded 8x8 block", kDirect, 0, 16, 1,
       {"MB runlength =   0", "B_MB mode( 0, 0) =   0", "CBP ( 0, 0) =   1", "Delta QP ( 0, 0) =   0",
        "Luma sng( 0) level =  0 run = 0", "Luma sng( 0) level =  0 run = 0", "Luma sng( 0) level =  0 run = 0",
        "Luma sng( 0) level =  0 run = 0"}},
      {"direct without levels", kDirect, 0, 16, 0, {}},
  };
  for (const Case& c : cases) {
    SetUpBPicture(2);
    MoveToMacroblock(0);
    BeginMacroblock();
    std::memset(img->level_run, 0, sizeof img->level_run);
    MacroblockData& mb = CurrentMacroblock();
    img->imod = c.imod;
    img->mb_type = c.mb_type;
    mb.intra_kind = 0;
    mb.cbp = c.cbp;
    mb.ref_no = 1;
    img->fwd_blk_w = img->fwd_blk_h = img->bwd_blk_w = img->bwd_blk_h = c.block;
    for (int j = 0; j < 4; ++j)
      for (int i = 0; i < 4; ++i) {
        pic->fwd_mv[0][j][i + 4] = 2 * (j / 2) + i / 2;  // 0..3 by 8x8 block
        pic->fwd_mv[1][j][i + 4] = 5;
        pic->bwd_mv[0][j][i + 4] = -4;
        pic->bwd_mv[1][j][i + 4] = 6;
      }
    WriteMacroblock();
    std::vector<std::string> written;
    for (int i = 0; i < mb.se_count; ++i) written.push_back(img->mb_elements[i].trace);
    EXPECT_EQ(written, c.traces) << c.name;
    EXPECT_EQ(img->skip_run, c.traces.empty() ? 1 : 0) << c.name;
  }
}
