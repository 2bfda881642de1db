// Block coding of the current macroblock on the encoder's records: intra
// decisions, the inter luma pruning, inter chroma prediction, the scan and
// rounding choices and the filter's input.
#include <gtest/gtest.h>

#include <cstring>

#include "common/quant_tables.h"
#include "encoder/buffers.h"
#include "encoder/deblock_adapter.h"
#include "encoder/intra_prediction.h"
#include "encoder/macroblock.h"
#include "encoder/mode_decision.h"
#include "encoder/picture.h"
#include "encoder/scan_hooks.h"
#include "encoder/transform_coding.h"
#include "deblock_adapter_cases.h"
#include "encoder_test_support.h"

namespace enc {
extern int ScanChoiceTable[kScanTablePictures][kScanTableSlices];
}

using namespace enc;
using namespace enc_test;

namespace {

void SetUpPicture(int pic_type, int qp) {
  PictureSetup setup;
  setup.pic_type = pic_type;
  setup.qp = qp;
  SetUpCodingPicture(setup);
}

// Every quarter-sample position of reference slot 0 holds value.
void FlatReference(int value) {
  Array2D<byte>& up = refpic->ref_luma_up[0];
  up.fill(static_cast<byte>(value));
}

// Codes the inter luma of macroblock 0 against a flat reference of 100 at
// the zero vector; the source of 4x4 block b is flat block_values[b], or
// columns 115, 115, 85, 85 where bit b of ac_blocks is set.
void CodeInterLumaOverFlat100(const int (&block_values)[16], unsigned ac_blocks) {
  FlatReference(100);
  img->mb_ref_slot = 0;
  BeginMacroblock();
  for (int b = 0; b < 16; ++b)
    for (int j = 0; j < 4; ++j)
      for (int i = 0; i < 4; ++i)
        pic->orig_luma[4 * (b / 4) + j][4 * (b % 4) + i] =
            static_cast<byte>((ac_blocks >> b) & 1 ? (i < 2 ? 115 : 85) : block_values[b]);
  pic->recon_luma.fill(0);
  img->imod = 2;
  CodeLumaResidualP();
}

}  // namespace

TEST(EncoderMbCoding, FirstBlockOfAPicturePredicts128AndAFlatMacroblockGoes16x16) {
  SetUpPicture(0, 28);
  predict_intra4x4_modes(0, 0);
  for (int x = 0; x < 4; ++x)
    for (int y = 0; y < 4; ++y) EXPECT_EQ(img->intra4x4_pred[0][x][y], 128);

  // A flat source of 128: every 4x4 block predicts it exactly and pays only
  // for its mode ranks plus the 24 lambda of the 4x4 signalling, while the
  // 16x16 DC prediction costs nothing.
  pic->orig_luma.fill(128);
  pic->orig_chroma[0].fill(128);
  pic->orig_chroma[1].fill(128);
  BeginMacroblock();
  int mode16 = -1;
  const int cost = IntraMacroblockDecision(&mode16);
  EXPECT_EQ(cost, 0);
  EXPECT_EQ(mode16, 2);  // DC, the only mode without edges
  EXPECT_EQ(img->imod, 1);
  EXPECT_EQ(CurrentMacroblock().intra_kind, 2);
  EXPECT_EQ(CurrentMacroblock().cbp, 0);
  EXPECT_EQ(img->ac_flag, 0);
  for (int i = 1; i <= 4; ++i)
    for (int j = 1; j <= 4; ++j) EXPECT_EQ(img->intra_mode_map[i][j], 0);
  EXPECT_EQ(pic->recon_luma[15][15], 128);

  // The finished macroblock: intra 16x16 type 1 + mode, its quantiser kept.
  BeginMacroblock();
  EncodeMacroblock();
  EXPECT_EQ(img->mb_type, 3);
  EXPECT_EQ(CurrentMacroblock().qp, 28);
  EXPECT_EQ(pic->ref_index_map[0][0], -1);
}

TEST(EncoderMbCoding, LumaBlockRoundingFollowsThePictureTypeAndScanTheSlice) {
  // A flat residual of 1 has the DC 2704: at QP 6 level 1 with the
  // I-picture offset, 0 with that of P pictures.
  for (int pic_type : {0, 1}) {
    SetUpPicture(pic_type, 6);
    MoveToMacroblock(12);
    for (int x = 0; x < 16; ++x)
      for (int y = 0; y < 16; ++y) img->pred_block[x][y] = 100;
    for (int x = 0; x < 4; ++x)
      for (int y = 0; y < 4; ++y) img->diff_block[x][y] = 1;
    int cost = 0;
    const int coded = code_luma4x4(4, 8, &cost);
    EXPECT_EQ(coded, pic_type == 0 ? 1 : 0);
    EXPECT_EQ(img->level_run[1][2][0][0][0], pic_type == 0 ? 1 : 0);
    EXPECT_EQ(cost, pic_type == 0 ? 3 : 0);
    // Level 1 at QP 6 dequantises to 7761; 169 x 7761 / 2^20 rounds to +1.
    EXPECT_EQ(pic->recon_luma[16 + 8][16 + 4], pic_type == 0 ? 101 : 100);
    EXPECT_EQ(pic->recon_luma[16 + 11][16 + 7], pic_type == 0 ? 101 : 100);
  }

  SetUpPicture(0, 6);
  ScanChoiceTable[0][0] = 1;
  for (int x = 0; x < 4; ++x)
    for (int y = 0; y < 4; ++y) img->diff_block[x][y] = 1;
  int cost = 0;
  code_luma4x4(0, 0, &cost);
  ScanChoiceTable[0][0] = 0;
  EXPECT_EQ(img->level_run[0][0][0][0][1], 1);  // double-scan slot
  EXPECT_EQ(img->level_run[0][0][h26l::kDoubleScanPass1Entry][0][1], 0);
}

TEST(EncoderMbCoding, InterLumaDropsCheapBlocksAndCheapMacroblocks) {
  // The reference is flat 100; a 4x4 block whose source is flat 120 has a
  // residual of 20, a single level 1 at run 0 (cost 3) at QP 28; 160 gives
  // a level above 1, which is never dropped. A block of ac_blocks has the
  // columns 115, 115, 85, 85 instead: a single level 1 at run 1 (cost 2).
  struct Case {
    const char* name;
    int block_values[16];  // source per 4x4 block, raster order over the macroblock
    int cbp;
    int coded_blocks;
    unsigned ac_blocks = 0;
  };
  const Case cases[] = {
      {"one cheap block", {120, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100}, 0, 0},
      {"8x8 of cost 6 kept, 8x8 of cost 3 dropped",
       {120, 120, 120, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100}, 1, 0x3},
      {"two 8x8 of cost 3: the total stays 0",
       {120, 100, 120, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100}, 0, 0},
      {"a large level keeps its 8x8 block",
       {100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 160, 100, 100, 100, 100, 100}, 8, 1 << 10},
      {"8x8 of cost 5 kept, then the total of 5 drops all luma",
       {120, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100}, 0, 0, 1u << 1},
      {"8x8 blocks of cost 5 and 2: the second dropped, the total of 5 drops the first",
       {120, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100}, 0, 0, (1u << 1) | (1u << 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUpPicture(1, 28);
    CodeInterLumaOverFlat100(c.block_values, c.ac_blocks);
    const MacroblockData& mb = CurrentMacroblock();
    EXPECT_EQ(mb.cbp, c.cbp);
    EXPECT_EQ(mb.coded_blocks, c.coded_blocks);
    for (int b = 0; b < 16; ++b) {
      const bool kept = (mb.coded_blocks >> b) & 1;
      const int sample = pic->recon_luma[4 * (b / 4) + 1][4 * (b % 4) + 2];
      if (kept) {
        EXPECT_NE(sample, 100) << "block " << b;
      } else {
        EXPECT_EQ(sample, 100) << "block " << b;
      }
      EXPECT_EQ(img->intra_mode_map[b % 4 + 1][b / 4 + 1], 0);
    }
  }
}

TEST(EncoderMbCoding, SpPictureLumaDropsToThePredictionRequantised) {
  // A flat prediction of 100 has the DC 270400, whose level at qp_sp 31 is
  // 4: requantised it reconstructs as 169 x 4 x 141533 / 2^20 = 91. Dropped
  // blocks of an SP picture are that, not the prediction; a source of 200
  // sends a large level and keeps its block.
  struct Case {
    const char* name;
    int block10;  // source of 4x4 block 10; the others are 100
    int cbp;
    int coded_blocks;
  };
  const Case cases[] = {
      {"all dropped", 100, 0, 0},
      {"a large level keeps its 8x8 block", 200, 8, 1 << 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUpPicture(1, 28);
    img->pic_subtype = 3;
    img->qp_sp = 31;
    int block_values[16];
    for (int& v : block_values) v = 100;
    block_values[10] = c.block10;
    CodeInterLumaOverFlat100(block_values, 0);
    const MacroblockData& mb = CurrentMacroblock();
    EXPECT_EQ(mb.cbp, c.cbp);
    EXPECT_EQ(mb.coded_blocks, c.coded_blocks);
    for (int b = 0; b < 16; ++b) {
      const int sample = pic->recon_luma[4 * (b / 4) + 1][4 * (b % 4) + 2];
      if ((mb.coded_blocks >> b) & 1) {
        EXPECT_GT(sample, 150) << "block " << b;
      } else {
        EXPECT_EQ(sample, 91) << "block " << b;
      }
    }
  }
}

TEST(EncoderMbCoding, InterChromaIsBilinearFromTheVectorOfTheCoveringLumaBlock) {
  SetUpPicture(1, 28);
  for (int uv = 0; uv < 2; ++uv)
    for (int y = 0; y < 72; ++y)
      for (int x = 0; x < 88; ++x) refpic->mcef[0][uv][y][x] = static_cast<byte>(2 * x + y);
  pic->orig_chroma[1].fill(50);
  img->mb_ref_slot = 0;
  img->imod = 2;
  MoveToMacroblock(12);  // chroma block at (8, 8)
  BeginMacroblock();
  // Luma block columns 0-1 move by (3, 5) quarter samples, 2-3 by (8, 0):
  // in chroma eighths the first is 3/8 across and 5/8 down, the second one
  // whole sample across.
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i) {
      pic->block_mv[0][4 + j][4 + i + 4] = i < 2 ? 3 : 8;
      pic->block_mv[1][4 + j][4 + i + 4] = i < 2 ? 5 : 0;
    }
  int cbpc = -1;
  CodeChromaResidual(&cbpc);
  EXPECT_EQ(img->mb_data[12].cbp, 16 * cbpc);
  // pred_block and diff_block hold V's 8x8 block (the same reference as U).
  // (5*3 A + 3*3 (A+2) + 5*5 (A+1) + 3*5 (A+3) + 32) / 64 = A + 1.
  const Array2D<byte>& ref = refpic->mcef[0][1];
  EXPECT_EQ(img->pred_block[0][0], ref[8][8] + 1);
  EXPECT_EQ(img->pred_block[3][3], ref[11][11] + 1);
  EXPECT_EQ(img->pred_block[4][0], ref[8][13]);  // one whole sample to the right
  EXPECT_EQ(img->diff_block[4][0], 50 - ref[8][13]);
}

TEST(EncoderMbCoding, InterChromaAtThePictureCornerFloorsAndClamps) {
  SetUpPicture(1, 28);
  for (int uv = 0; uv < 2; ++uv)
    for (int y = 0; y < 72; ++y)
      for (int x = 0; x < 88; ++x) refpic->mcef[0][uv][y][x] = static_cast<byte>(2 * x + y);
  img->mb_ref_slot = 0;
  img->imod = 2;
  BeginMacroblock();
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i) {
      pic->block_mv[0][j][i + 4] = -3;
      pic->block_mv[1][j][i + 4] = -5;
    }
  int cbpc = 0;
  CodeChromaResidual(&cbpc);
  // (0, 0): every sample clamps to (0, 0). (1, 0): X = 5, x0 = 0, dx = 5;
  // Y = -5 floors to row -1, clamped to 0 as is row 0: (3*8*0 + 5*8*2 + 32) / 64 = 1.
  EXPECT_EQ(img->pred_block[0][0], 0);
  EXPECT_EQ(img->pred_block[1][0], 1);
  // (0, 1): X = -3, both columns clamp to 0; Y = 3, rows 0 and 1, dy = 3:
  // (8*5*0 + 8*3*1 + 32) / 64 = 0.
  EXPECT_EQ(img->pred_block[0][1], 0);
}

TEST(EncoderMbCoding, DeblockInputComesFromTheMacroblockRecordsAndMaps) {
  SetUpPicture(1, 20);
  MoveToMacroblock(12);
  img->mb_data[12] = MacroblockData{};
  img->mb_data[12].qp = 20;
  img->mb_data[12].coded_blocks = 0x21;
  img->mb_data[11].intra_kind = 1;
  img->mb_data[1].qp = 17;
  pic->block_mv[0][5][3 + 4] = 9;   // left macroblock, its right column, block row 1
  pic->block_mv[1][3][6 + 4] = -4;  // upper macroblock, bottom row, column 2
  pic->ref_index_map[3][6] = 2;
  pic->block_mv[0][7][7 + 4] = 1;  // the macroblock's own block (3, 3)
  const h26l::DeblockInput in = MakeDeblockInput(img);
  EXPECT_FALSE(in.sp_picture);
  EXPECT_FALSE(in.b_picture);
  EXPECT_EQ(in.blk_row, 4);
  EXPECT_EQ(in.blk_col, 4);
  EXPECT_EQ(in.current.qp, 20);
  EXPECT_EQ(in.current.coded_blocks, 0x21);
  EXPECT_EQ(in.left.intra_kind, 1);
  EXPECT_EQ(in.upper.qp, 17);
  EXPECT_EQ(in.motion[2][0].mv[0], 9);
  EXPECT_EQ(in.motion[0][3].mv[1], -4);
  EXPECT_EQ(in.motion[0][3].ref, 2);
  EXPECT_EQ(in.motion[4][4].mv[0], 1);

  img->pic_subtype = 3;
  EXPECT_TRUE(MakeDeblockInput(img).sp_picture);
}

TEST(EncoderMbCoding, FilterStepsOnStoredVectorUnitsAcrossASliceBorder) {
  // The cases and what they expect: deblock_adapter_cases.h.
  for (const int resolution : {0, 1})
    for (const deblock_adapter_test::StepCase& c : deblock_adapter_test::kStepCases) {
      SCOPED_TRACE(testing::Message() << "resolution " << resolution << " step (" << c.dx << "," << c.dy
                                      << ") reference " << c.other_ref);
      SetUpPicture(1, 20);
      inp->MVResolution = resolution;
      for (int n : {0, 1}) {
        img->mb_data[n] = MacroblockData{};
        img->mb_data[n].slice_index = n;
        img->mb_data[n].qp = 20;
        img->slice_numbers[n] = n;
      }
      deblock_adapter_test::FillTwoFlatMacroblocks(pic->recon_luma, pic->recon_chroma);
      for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 8; ++col) {
          pic->block_mv[0][row][col + 4] = col < 4 ? 0 : c.dx;
          pic->block_mv[1][row][col + 4] = col < 4 ? 0 : c.dy;
          pic->ref_index_map[row][col] = col < 4 ? c.other_ref : 0;
        }
      MoveToMacroblock(1);
      deblock_mb(img, pic->recon_luma, &pic->recon_chroma);
      deblock_adapter_test::ExpectMacroblockEdge(pic->recon_luma, pic->recon_chroma, c.filtered);
      if (HasFatalFailure()) return;
    }
}
