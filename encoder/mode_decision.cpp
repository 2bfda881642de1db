// The per-macroblock driver and the non-RD decisions and residual coding of
// I, P and SP macroblocks.
#include "encoder/mode_decision.h"

#include <algorithm>

#include "common/interpolation.h"
#include "common/intra_mode_rank.h"
#include "common/intra_pred.h"
#include "common/kernels.h"
#include "common/motion_comp.h"
#include "encoder/bframe.h"
#include "encoder/buffers.h"
#include "encoder/deblock_adapter.h"
#include "encoder/distortion.h"
#include "encoder/intra_prediction.h"
#include "encoder/macroblock.h"
#include "encoder/motion_search.h"
#include "encoder/rdopt.h"
#include "encoder/sp_coding.h"
#include "encoder/transform_coding.h"

namespace enc {

namespace {

// Starting minimum for the mode searches. A mode is chosen only when its cost is strictly below
// this.
constexpr int kNoCost = 999999;

bool IsSPPicture() { return img->pic_subtype == kSubtypeSP; }

// Writes pred_block(x.., y..) of a w x h area into recon_luma: the
// reconstruction of luma whose coefficients are dropped.
void ReconstructAsPrediction(int x, int y, int w, int h) {
  // Planes are indexed [row][column] but pred_block is [column][row], hence the swapped
  // subscripts.
  for (int j = 0; j < h; ++j) {
    byte* row = &pic->recon_luma[img->pel_row + y + j][img->pel_col + x];
    for (int i = 0; i < w; ++i) row[i] = static_cast<byte>(img->pred_block[x + i][y + j]);
  }
}

// Dropped luma: the prediction of the 4x4 blocks of a w x h area at (x, y).
void DropLuma(int x, int y, int w, int h) {
  // SP pictures don't take the plain copy: each dropped 4x4 block goes through copy_luma4x4_sp
  // instead, so x, y, w and h must be multiples of 4.
  if (!IsSPPicture()) {
    ReconstructAsPrediction(x, y, w, h);
    return;
  }
  for (int j = 0; j < h; j += 4)
    for (int i = 0; i < w; i += 4) copy_luma4x4_sp(x + i, y + j);
}

// residual(0..3, 0..3) = source - pred_block at the macroblock's block (x, y).
void LumaResidual4x4(int x, int y) {
  for (int j = 0; j < 4; ++j) {
    const byte* row = &pic->orig_luma[img->pel_row + y + j][img->pel_col + x];
    for (int i = 0; i < 4; ++i) img->diff_block[i][j] = row[i] - img->pred_block[x + i][y + j];
  }
}

}  // namespace

// Without rate-distortion optimisation, intra is decided and its luma coded first, and the picture
// type's decision then weighs that cost against inter. Residual coding, deblocking and the final
// type code follow in that order, because each step uses results of the one before.
void EncodeMacroblock() {
  if (inp->RDOptimization != 0) {
    RD_Macroblock_Mode_Decision();
    return;
  }
  MacroblockData& mb = CurrentMacroblock();
  int mode16 = 0;
  const int intra_cost = IntraMacroblockDecision(&mode16);

  if (img->pic_type != kBPicture) {
    const bool refresh_row = img->mb_row == img->intra_line && img->intra_line != img->intra_line_prev;
    if (refresh_row || img->pic_type == kIPicture)
      img->mb_type = img->imod + 8 * img->pic_type;
    else
      mb.ref_no = DecideInterOrIntraP(intra_cost);
  } else {
    mb.ref_no = DecideMacroblockModeB(intra_cost);
  }

  int cbpc = 0;
  if (img->pic_type == kBPicture) {
    CodeLumaResidualB();
    CodeChromaResidualB(&cbpc);
    SetRefIndexMapsB();
  } else {
    // Intra luma was already coded inside IntraMacroblockDecision. Inter luma must precede chroma,
    // since chroma prediction overwrites the start of pred_block.
    if (mb.intra_kind == 0) CodeLumaResidualP();
    CodeChromaResidual(&cbpc);
    SetRefIndexMapP();
    // The copy test waits until chroma has been added to cbp. Type 0 then lets WriteMacroblock
    // count the macroblock into a skip run.
    if (mb.intra_kind == 0 && CodedAsCopy(img->mb_type)) img->mb_type = 0;
  }

  mb.qp = img->qp;
  deblock_mb(img, pic->recon_luma, &pic->recon_chroma);

  // No CBP element is written for intra 16x16, so the type carries that information. Mode 2 with
  // cbpc 1 and ac_flag 1 adds 2 + 4 + 12 = 18 to mb_type, and cbp becomes 16 + 15 = 31.
  if (img->imod == kIntra16x16) {
    img->mb_type += mode16 + 4 * cbpc + 12 * img->ac_flag;
    mb.cbp += 15 * img->ac_flag;
  }
  const bool intra = is_intra_class(img->imod);
  // Macroblocks that code no forward reference record 0. In B pictures this leaves only forward
  // and bidirectional ones with their number.
  if (img->pic_type == kBPicture ? (intra || img->imod == kBackward || img->imod == kDirect) : intra) mb.ref_no = 0;
}

// Codes the macroblock as intra 4x4 block by block, then recodes it as 16x16 if that is strictly
// cheaper. On return imod, intra_kind, cbp and intra_mode_map describe the winner, whose cost is
// returned; *mode16 matters only if 16x16 won.
int IntraMacroblockDecision(int* mode16) {
  MacroblockData& mb = CurrentMacroblock();
  const int lambda = QpLambdaTable[img->qp];
  mb.cbp = 0;
  mb.intra_kind = 1;
  // Intra 4x4 starts with a handicap that grows with the quantiser's lambda: at lambda 4 it begins
  // at 96.
  int cost4x4 = 24 * lambda;
  int ranks[4] = {0, 0, 0, 0};  // rank of the block to the left, per block row

  for (int by = 0; by < 4; ++by)
    for (int bx = 0; bx < 4; ++bx) {
      const int x = 4 * bx, y = 4 * by;
      const int map_x = img->blk_col + bx + 1, map_y = img->blk_row + by + 1;
      // Prediction has to run inside the loop, because a block predicts from neighbours in this
      // macroblock that were reconstructed just before.
      predict_intra4x4_modes(img->pel_col + x, img->pel_row + y);
      img->imod = kIntra4x4;
      const int up_mode = img->intra_mode_map[map_x][map_y - 1];
      const int left_mode = img->intra_mode_map[map_x - 1][map_y];
      // The table ranks the modes by the upper and left neighbours' modes. The + 1 moves the mark
      // of an unavailable edge, which is negative, to index 0.
      const int(&rank)[6] = h26l::IntraModeRankTable[up_mode + 1][left_mode + 1];
      int best = kNoCost, best_mode = 0;
      int source[4][4];  // [column][row], as the predictions
      for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) source[i][j] = pic->orig_luma[img->pel_row + y + j][img->pel_col + x + i];
      // The admitted modes' distortions, measured together.
      int modes[h26l::kIntra4x4ModeCount];
      const int* preds[h26l::kIntra4x4ModeCount];
      int distortions[h26l::kIntra4x4ModeCount];
      int count = 0;
      for (int m = 0; m < h26l::kIntra4x4ModeCount; ++m) {
        if (!h26l::intra4x4_mode_admitted(m, up_mode >= 0, left_mode >= 0)) continue;
        modes[count] = m;
        preds[count++] = &img->intra4x4_pred[m][0][0];
      }
      // Both branches fill distortions in the order of modes[]; the first measures all candidates
      // in one call, the second one at a time.
      if (inp->UseHadamard) {
        h26l::sad_kernels().satd_residual_4x4s(&source[0][0], preds, count, distortions);
      } else {
        for (int n = 0; n < count; ++n) {
          int residual[4][4];
          for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) residual[i][j] = source[i][j] - preds[n][4 * i + j];
          distortions[n] = SATD4x4(0, residual);
        }
      }
      for (int n = 0; n < count; ++n) {
        // A rank costs 2 * lambda per step. At lambda 4, distortion 100 at rank 0 (cost 100) beats
        // distortion 80 at rank 3 (80 + 24 = 104). On a tie the lower mode number stays.
        const int cost = distortions[n] + 2 * lambda * rank[modes[n]];
        if (cost < best) {
          best = cost;
          best_mode = modes[n];
        }
      }
      for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) img->pred_block[x + i][y + j] = img->intra4x4_pred[best_mode][i][j];
      cost4x4 += best;
      // The map keeps the mode itself, not its rank, since the blocks to the right and below look
      // up their ranks from it.
      img->intra_mode_map[map_x][map_y] = best_mode;

      // Ranks are stored in horizontal pairs once the right block is known. For bx 3, by 2, p is
      // 5, so entries 10 and 11 take the ranks of columns 2 and 3.
      if (bx % 2 == 1) {
        const int p = 2 * by + bx / 2;
        mb.intra_modes[2 * p] = ranks[by];
        mb.intra_modes[2 * p + 1] = rank[best_mode];
      }
      ranks[by] = rank[best_mode];

      LumaResidual4x4(x, y);
      int unused_cost = 0;
      // Any coded 4x4 block marks its 8x8 block: x 12, y 4 sets bit 1. Intra blocks are not
      // dropped for being cheap, so the coefficient cost is ignored.
      if (code_luma4x4(x, y, &unused_cost)) mb.cbp |= 1 << (2 * (y / 8) + x / 8);
    }

  predict_intra16x16_modes();
  const int cost16 = ChooseIntra16x16Mode(mode16);
  // On a tie 4x4 stays, and its coding is already in place.
  if (cost16 >= cost4x4) return cost4x4;

  // The bits set by the 4x4 attempt must go; EncodeMacroblock later adds 15 if AC levels exist.
  mb.cbp = 0;
  img->imod = kIntra16x16;
  mb.intra_kind = 2;
  code_intra16x16_luma(*mode16);
  // Later intra 4x4 blocks must see mode 0 here, not the modes of the abandoned 4x4 attempt.
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i) img->intra_mode_map[img->blk_col + i + 1][img->blk_row + j + 1] = 0;
  return cost16;
}

// Writes *mode only when an admitted mode beats kNoCost, so the caller must initialise it. Returns
// half the best sum, rounded down.
int ChooseIntra16x16Mode(int* mode) {
  const bool up = IntraUpperAvailable();
  const bool left = IntraLeftAvailable();
  const auto cost_of = h26l::sad_kernels().intra16x16_cost;
  int best = kNoCost;
  int source[16][16];  // [column][row], as the predictions
  for (int x = 0; x < 16; ++x)
    for (int y = 0; y < 16; ++y) source[x][y] = pic->orig_luma[img->pel_row + y][img->pel_col + x];
  for (int m = 0; m < h26l::kIntra16x16ModeCount; ++m) {
    if (!h26l::intra16x16_mode_admitted(m, up, left)) continue;
    int residual[16][16];  // [column][row]
    for (int x = 0; x < 16; ++x)
      for (int y = 0; y < 16; ++y) residual[x][y] = source[x][y] - img->intra16x16_pred[m][x][y];
    const int sum = cost_of(&residual[0][0]);
    if (sum < best) {
      best = sum;
      *mode = m;
    }
  }
  return best / 2;
}

void CodeLumaResidualP() {
  const h26l::ConstPlane ref = refpic->ref_luma_up[img->mb_ref_slot];
  const bool eighth = inp->MVResolution == 1;
  for (int by = 0; by < 4; ++by)
    for (int bx = 0; bx < 4; ++bx) {
      const int block_col = img->blk_col + bx, block_row = img->blk_row + by;
      // Vectors are read for each 4x4 block whatever the partition size, so all sixteen entries
      // must be filled. Columns in block_mv are offset by 4.
      const int vx = pic->block_mv[0][block_row][block_col + 4];
      const int vy = pic->block_mv[1][block_row][block_col + 4];
      // The block's first sample (quarter samples); where all its samples lie
      // where the clamped reads take them as they are (-16 .. 4 size + 12),
      // they are one phase block of the plane.
      const int y0 = 16 * block_row + vy, x0 = 16 * block_col + vx;
      constexpr int m = h26l::kUpsampledMargin;
      // The fast path needs quarter-sample vectors and a block wholly inside the stored margin;
      // otherwise the clamped reads below handle each sample.
      if (!eighth && y0 >= -m && y0 <= ref.height - 2 * m && x0 >= -m && x0 <= ref.width - 2 * m) {
        h26l::byte block[4 * 16];
        // Sample 0 of the plane lies m rows and m columns into the data. The fetched rows are 16
        // bytes apart in block, of which four bytes each are used.
        h26l::interpolation_kernels().fetch_phase_block(ref.data + (y0 + m) * ref.stride + x0 + m, 4 * ref.stride, 4, 4,
                                                        block);
        for (int j = 0; j < 4; ++j)
          for (int i = 0; i < 4; ++i) img->pred_block[4 * bx + i][4 * by + j] = block[16 * j + i];
        continue;
      }
      for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
          const int px = 4 * block_col + i, py = 4 * block_row + j;
          img->pred_block[4 * bx + i][4 * by + j] = eighth
                                                        ? h26l::GetEighthPelSampleClamped(ref, 8 * py + vy, 8 * px + vx)
                                                        : h26l::GetQuarterPelSampleClamped(ref, 4 * py + vy, 4 * px + vx);
        }
    }
  CodeInterLumaResidual();
}

// Expects the whole 16x16 prediction in pred_block. Luma is coded first and then dropped where the
// coefficients are too few to pay, first per 8x8 block and then for the macroblock.
void CodeInterLumaResidual() {
  MacroblockData& mb = CurrentMacroblock();
  mb.cbp = 0;
  mb.coded_blocks = 0;
  int total = 0;
  for (int b8 = 0; b8 < 4; ++b8) {
    const int x8 = 8 * (b8 % 2), y8 = 8 * (b8 / 2);
    int cost8 = 0;
    for (int b4 = 0; b4 < 4; ++b4) {
      const int x = x8 + 4 * (b4 % 2), y = y8 + 4 * (b4 / 2);
      // Inter blocks count as mode 0 for intra 4x4 neighbours coded later.
      img->intra_mode_map[img->blk_col + x / 4 + 1][img->blk_row + y / 4 + 1] = 0;
      LumaResidual4x4(x, y);
      const int coded = IsSPPicture() ? code_luma4x4_sp(x, y, &cost8) : code_luma4x4(x, y, &cost8);
      if (coded) {
        // Bits follow raster order: x 12, y 8 sets bit 11 here and bit 3 of cbp.
        mb.coded_blocks |= 1 << (4 * (y / 4) + x / 4);
        mb.cbp |= 1 << b8;
      }
    }
    if (cost8 > 3) {
      total += cost8;
    } else {
      // The level lists stay filled, but the writer skips them once the cbp bit is clear. For b8 3
      // this clears coded_blocks bits 10, 11, 14 and 15, and the reconstruction must be replaced
      // to match.
      mb.cbp &= ~(1 << b8);
      for (int b4 = 0; b4 < 4; ++b4) mb.coded_blocks &= ~(1 << (4 * (y8 / 4 + b4 / 2) + x8 / 4 + b4 % 2));
      DropLuma(x8, y8, 8, 8);
    }
  }
  // Kept 8x8 blocks cost at least 4 each, so this drops a lone block of cost 4 or 5; two kept
  // blocks reach 8 and stay.
  if (total <= 5) {
    mb.cbp &= ~15;
    mb.coded_blocks &= ~0xFFFF;
    DropLuma(0, 0, 16, 16);
  }
}

void CodeChromaResidual(int* cbpc) {
  CodeChromaResidualWith(cbpc, [](int uv) {
    const Array2D<byte>& ref = refpic->mcef[static_cast<std::size_t>(img->mb_ref_slot)][uv];
    h26l::predict_chroma_block(h26l::ConstPlane(ref.data(), ref.cols(), img->chroma_width, img->chroma_height),
                               inp->MVResolution, img->chroma_col, img->chroma_row,
                               h26l::MvFieldRef::ComponentMajor(pic->block_mv), img->pred_block);
  });
}

// Inter prediction is left to the callback, which must fill the 8x8 corner of pred_block for
// component uv. *cbpc is passed from U to V, so the result covers both.
void CodeChromaResidualWith(int* cbpc, const std::function<void(int uv)>& predict_inter) {
  MacroblockData& mb = CurrentMacroblock();
  *cbpc = 0;
  const bool intra = is_intra_class(img->imod);
  for (int uv = 0; uv < 2; ++uv) {
    if (intra) {
      predict_chroma_dc(img->chroma_col, img->chroma_row, uv);
    } else {
      predict_inter(uv);
      for (int j = 0; j < 8; ++j)
        for (int i = 0; i < 8; ++i)
          img->diff_block[i][j] =
              pic->orig_chroma[uv][img->chroma_row + j][img->chroma_col + i] - img->pred_block[i][j];
    }
    *cbpc = !intra && IsSPPicture() ? code_chroma_sp(uv, *cbpc) : code_chroma(uv, *cbpc);
  }
  // Added, not ORed, so the chroma part of cbp must still be 0. Luma bits 5 with cbpc 2 give 37,
  // and the 32 in it makes the writer send chroma AC.
  mb.cbp += 16 * *cbpc;
}

// Only the first 4x4 block's vector is tested, and cbp must already include chroma.
bool CodedAsCopy(int block_type) {
  const MacroblockData& mb = CurrentMacroblock();
  return block_type == 1 && mb.ref_no == 0 && mb.cbp == 0 && pic->block_mv[0][img->blk_row][img->blk_col + 4] == 0 &&
         pic->block_mv[1][img->blk_row][img->blk_col + 4] == 0;
}

void SetRefIndexMapP() {
  // Intra macroblocks are marked -1, which keeps them distinct from reference 0.
  const int value = is_intra_class(img->imod) ? -1 : CurrentMacroblock().ref_no;
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i) pic->ref_index_map[img->blk_row + j][img->blk_col + i] = value;
}

}  // namespace enc
