// The intra 4x4 candidate of the rate-distortion decision: each block's mode
// of least J = D + lambda_intra4x4 x R, R the bits of the block's mode-pair
// element and of its coefficients, then the block coded with that mode so
// that the next block predicts from it.
//
// R is always the length of the UVLC codes, also in CABAC slices. The
// lengths are counted from the UVLC mappings (mb_syntax.h) rather than by
// writing the elements: nothing is written, so no coder state, no
// partition writer and no SymbolMode changes while a block is decided.
#include <cstdlib>

#include "common/intra_mode_rank.h"
#include "common/intra_pred.h"
#include "encoder/buffers.h"
#include "encoder/global.h"
#include "encoder/intra_prediction.h"
#include "encoder/macroblock.h"
#include "encoder/mb_syntax.h"
#include "encoder/rdopt.h"
#include "encoder/transform_coding.h"

namespace enc {

namespace {

int BlockIndex(int block_x, int block_y) { return block_x / 4 + 4 * (block_y / 4); }

// The rank with which mode is coded given the modes above and to the left
// (-1 unavailable).
int RankOf(int mode, int up, int left) { return h26l::IntraModeRankTable[up + 1][left + 1][mode]; }

// pred_block and diff_block of the block at (block_x, block_y) for intra
// 4x4 mode `mode` of intra4x4_pred.
void SetBlockResidual(int block_x, int block_y, int mode) {
  const int x = img->pel_col + block_x, y = img->pel_row + block_y;
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i) {
      const int prediction = img->intra4x4_pred[mode][i][j];
      img->pred_block[block_x + i][block_y + j] = prediction;
      img->diff_block[i][j] = pic->orig_luma[y + j][x + i] - prediction;
    }
}

int BlockSquaredError(int block_x, int block_y) {
  const int x = img->pel_col + block_x, y = img->pel_row + block_y;
  int sum = 0;
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i)
      sum += img->square_table[std::abs(pic->orig_luma[y + j][x + i] - pic->recon_luma[y + j][x + i])];
  return sum;
}

}  // namespace

void RD_Intra4x4_Macroblock() {
  MacroblockData& mb = CurrentMacroblock();
  mb.cbp = 0;
  mb.coded_blocks = 0;
  mb.intra_kind = 1;
  int previous_rank = 0;
  for (int block_y = 0; block_y < 16; block_y += 4)
    for (int block_x = 0; block_x < 16; block_x += 4) {
      const int x = img->pel_col + block_x, y = img->pel_row + block_y;
      const int bx = x / 4, by = y / 4;
      predict_intra4x4_modes(x, y);
      const int mode = RD_Intra4x4_Mode_Decision(block_x, block_y);
      img->intra_mode_map[bx + 1][by + 1] = mode;
      const int rank = RankOf(mode, img->intra_mode_map[bx + 1][by], img->intra_mode_map[bx][by + 1]);
      if (bx % 2 == 1) {
        const int p = 4 * (block_y / 4) + block_x / 4;
        mb.intra_modes[p] = rank;
        mb.intra_modes[p - 1] = previous_rank;
      }
      previous_rank = rank;
      SetBlockResidual(block_x, block_y, mode);
      int unused_cost = 0;
      if (code_luma4x4(block_x, block_y, &unused_cost)) mb.cbp |= 1 << (block_x / 8 + 2 * (block_y / 8));
    }
}

int RD_Intra4x4_Mode_Decision(int block_x, int block_y) {
  RDOptData& rd = *rd_data();
  const int b = BlockIndex(block_x, block_y);
  const int bx = (img->pel_col + block_x) / 4, by = (img->pel_row + block_y) / 4;
  rd.best_mode4x4[b] = -1;
  rd.best_cost4x4[b] = 1e30;
  const bool up = img->intra_mode_map[bx + 1][by] >= 0;
  const bool left = img->intra_mode_map[bx][by + 1] >= 0;
  for (int mode = 0; mode < h26l::kIntra4x4ModeCount; ++mode) {
    rd.cost4x4[b][mode] = -1.0;
    rd.distortion4x4[b][mode] = rd.mode_bits4x4[b][mode] = rd.coef_bits4x4[b][mode] = 0;
    if (!h26l::intra4x4_mode_admitted(mode, up, left)) continue;
    SetBlockResidual(block_x, block_y, mode);
    RD_Intra4x4_Mode_Cost(block_x, block_y, mode);
  }
  // Mode 0 is always tried and its J is below 1e30.
  return rd.best_mode4x4[b];
}

void RD_Intra4x4_Mode_Cost(int block_x, int block_y, int mode) {
  RDOptData& rd = *rd_data();
  const int b = BlockIndex(block_x, block_y);
  const int bx = (img->pel_col + block_x) / 4, by = (img->pel_row + block_y) / 4;
  const Array2D<int>& map = img->intra_mode_map;

  int unused_cost = 0;
  code_luma4x4(block_x, block_y, &unused_cost);
  const int distortion = BlockSquaredError(block_x, block_y);
  rd.distortion4x4[b][mode] = distortion;
  double& cost = rd.cost4x4[b][mode];
  cost = distortion;
  if (cost >= rd.best_cost4x4[b]) return;

  // The pair element of the block's horizontal pair: the first block counts
  // its own rank with a second rank of 0, the second block the first
  // block's final rank and its own.
  const int up = map[bx + 1][by], left_mode = map[bx][by + 1];
  int first = 0, second = 0;
  if (bx % 2 == 1) {
    first = RankOf(left_mode, map[bx][by], map[bx - 1][by + 1]);
    second = RankOf(mode, up, left_mode);
  } else {
    first = RankOf(mode, up, left_mode);
  }
  const int mode_bits = CountIntraModePairBitsUVLC(first, second);
  rd.mode_bits4x4[b][mode] = mode_bits;
  cost += rd.lambda_intra4x4 * mode_bits;
  if (cost >= rd.best_cost4x4[b]) return;

  const int coef_bits = CountLuma4x4CoefficientBitsUVLC(block_x / 4, block_y / 4);
  rd.coef_bits4x4[b][mode] = coef_bits;
  cost += rd.lambda_intra4x4 * coef_bits;
  if (cost < rd.best_cost4x4[b]) {
    rd.best_mode4x4[b] = mode;
    rd.best_cost4x4[b] = cost;
  }
}

}  // namespace enc
