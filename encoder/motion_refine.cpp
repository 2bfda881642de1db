#include "encoder/motion_refine.h"

#include <algorithm>

#include "encoder/buffers.h"
#include "encoder/distortion.h"
#include "encoder/global.h"
#include "encoder/motion_search.h"

namespace enc {

namespace {

// Width and height of block types 1..7.
constexpr int kBlockShape[8][2] = {{0, 0}, {16, 16}, {16, 8}, {8, 16}, {8, 8}, {8, 4}, {4, 8}, {4, 4}};

// a mod m in 0..m-1 for any a (m > 0).
int FloorMod(int a, int m) {
  const int r = a % m;
  return r < 0 ? r + m : r;
}

// Slot of reference number ref of the current picture.
int ReferenceSlotOf(int ref) { return FloorMod(img->pic_number - ref - 1, img->ref_slot_count); }

enum class Stage { kHalf, kQuarter, kEighth };

// Sum of SATD4x4 over the block's 4x4 blocks of source - fetch(row, column).
template <class Fetch>
int BlockDistortion(const BlockSearch& b, Fetch&& fetch) {
  int sum = 0;
  int diff[4][4];
  for (int by = 0; by < b.h; by += 4) {
    for (int bx = 0; bx < b.w; bx += 4) {
      for (int i = 0; i < 4; ++i) {
        const h26l::byte* s = b.source + (by + i) * 16 + bx;
        for (int j = 0; j < 4; ++j) diff[i][j] = s[j] - fetch(by + i, bx + j);
      }
      sum += SATD4x4(inp->UseHadamard, diff);
    }
  }
  return sum;
}

int CandidateRate(const BlockSearch& b, Stage stage, int mx, int my) {
  if (stage == Stage::kEighth) {
    return b.lambda == 0 ? MotionVectorCost(8, 8, b.type, img->qp, b.pred[0], b.pred[1], mx, my)
                         : MotionVectorCostLambda(0, b.lambda, b.pred[0], b.pred[1], mx, my);
  }
  return b.lambda == 0 ? MotionVectorCost(4, 4 * b.res, b.type, img->qp, b.pred[0], b.pred[1], mx, my)
                       : MotionVectorCostLambda(b.res - 1, b.lambda, b.pred[0], b.pred[1], mx, my);
}

// Candidates centre + step * offset[k] for k = first..8 (the first spiral
// entries); a candidate replaces `best` only when strictly cheaper. The
// reads go through the unclamped accessor when every candidate's block lies
// inside the picture as seen from the centre.
StageBest RefineStage(const BlockSearch& b, Stage stage, int cx, int cy, int step, int first, StageBest best) {
  const bool eighth = stage == Stage::kEighth;
  const int scale = eighth ? 8 : 4;
  const int origin_x = scale * (img->pel_col + b.x);
  const int origin_y = scale * (img->pel_row + b.y);
  const int p = origin_x + cx;
  const int q = origin_y + cy;
  const int margin = stage == Stage::kHalf ? 2 : (stage == Stage::kQuarter ? 3 : 6);
  const bool inside =
      p >= 1 && q >= 1 && p < scale * (img->width - b.w) + margin && q < scale * (img->height - b.h) + margin;
  const h26l::ConstPlane up = b.reference;

  for (int k = first; k <= 8; ++k) {
    const int mx = cx + step * SearchOrderX[k];
    const int my = cy + step * SearchOrderY[k];
    const int rate = CandidateRate(b, stage, mx, my);
    if (rate >= best.cost) continue;  // the distortion cannot make it cheaper
    const int y0 = origin_y + my;
    const int x0 = origin_x + mx;
    int distortion;
    if (eighth) {
      distortion =
          inside
              ? BlockDistortion(b, [&](int i, int j) { return h26l::GetEighthPelSample(up, y0 + 8 * i, x0 + 8 * j); })
              : BlockDistortion(
                    b, [&](int i, int j) { return h26l::GetEighthPelSampleClamped(up, y0 + 8 * i, x0 + 8 * j); });
    } else if (inside) {
      const h26l::byte* base = up.row(y0 + h26l::kUpsampledMargin) + x0 + h26l::kUpsampledMargin;
      const std::ptrdiff_t row_step = 4 * up.stride;
      distortion = BlockDistortion(b, [&](int i, int j) { return base[i * row_step + 4 * j]; });
    } else {
      distortion = BlockDistortion(
          b, [&](int i, int j) { return h26l::GetQuarterPelSampleClamped(up, y0 + 4 * i, x0 + 4 * j); });
    }
    const int cost = rate + distortion;
    if (cost < best.cost) best = {mx, my, cost, true};
  }
  return best;
}

// Writes the vector v of the block into `searched` and `mv` at every 4x4
// block it covers.
void StoreBlockVector(const BlockSearch& b, const int v[2], h26l::Array3D<int>& mv, h26l::MvArray& searched) {
  for (int j = 0; j < b.h / 4; ++j) {
    for (int i = 0; i < b.w / 4; ++i) {
      int* s = searched(b.x / 4 + i, b.y / 4 + j, b.ref, b.type);
      s[0] = v[0];
      s[1] = v[1];
      mv[0][img->blk_row + b.y / 4 + j][img->blk_col + b.x / 4 + i + 4] = v[0];
      mv[1][img->blk_row + b.y / 4 + j][img->blk_col + b.x / 4 + i + 4] = v[1];
    }
  }
}

// The macroblock's 16 vectors of `mv` from searched(x, y, ref, type).
void CopySearchedVectors(h26l::Array3D<int>& mv, const h26l::MvArray& searched, int ref, int type) {
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      const int* s = searched(x, y, ref, type);
      mv[0][img->blk_row + y][img->blk_col + x + 4] = s[0];
      mv[1][img->blk_row + y][img->blk_col + x + 4] = s[1];
    }
  }
}

int ModeCode(int type, int direction) {
  switch (direction) {
    case kSearchForwardB:
      return type == 1 ? 1 : 2 * type;
    case kSearchBackwardB:
      return type == 1 ? 2 : 2 * type + 1;
    default:
      return type;
  }
}

}  // namespace

StageBest HalfPelRefine(const BlockSearch& block, int cx, int cy) {
  return RefineStage(block, Stage::kHalf, cx, cy, 2, 0, {cx, cy, 999999, false});
}

StageBest QuarterPelRefine(const BlockSearch& block, const StageBest& half) {
  return RefineStage(block, Stage::kQuarter, half.mv_x, half.mv_y, 1, 1, half);
}

StageBest EighthPelRefine(const BlockSearch& block, const StageBest& quarter) {
  const StageBest start{2 * quarter.mv_x, 2 * quarter.mv_y, quarter.cost, quarter.found};
  return RefineStage(block, Stage::kEighth, start.mv_x, start.mv_y, 1, 1, start);
}

int BlockTypeMotionSearch(int ref, int type, h26l::Array2D<int>& ref_map, h26l::Array3D<int>& mv, h26l::MvArray& pred,
                          int direction, h26l::MvArray& searched, double lambda) {
  const SearchRanges ranges = SearchRangesOf(ref, type);
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i) ref_map[img->blk_row + j][img->blk_col + i] = ref;

  const bool backward = direction == kSearchBackwardB;
  const int index = backward ? img->ref_slot_count : ref;
  const int slot = backward ? 0 : ReferenceSlotOf(ref);
  const h26l::ConstPlane reference = backward ? h26l::ConstPlane(ref_luma_up_P) : h26l::ConstPlane(ref_luma_up[slot]);
  const h26l::byte* full_ref = backward ? Refbuf11_P.data() : Refbuf11[static_cast<std::size_t>(slot)].data();
  if (!search_setup_done[static_cast<std::size_t>(index)])
    FillBlockSAD(ref, ref_map, mv, pred, full_ref, ranges.fill, backward, lambda != 0);

  const bool eighth = inp->MVResolution == 1;
  h26l::byte source[16 * 16];
  BlockSearch b{};
  b.w = kBlockShape[type][0];
  b.h = kBlockShape[type][1];
  b.type = type;
  b.ref = ref;
  b.lambda = lambda;
  b.res = eighth ? 2 : 1;
  b.reference = reference;
  b.source = source;

  int total = 0;
  for (b.y = 0; b.y < 16; b.y += b.h) {
    for (b.x = 0; b.x < 16; b.x += b.w) {
      int* p = pred(b.x / 4, b.y / 4, ref, type);
      PredictMotionVector(p, ref_map, mv, ref, b.x, b.y, b.w, b.h);
      b.pred[0] = p[0];
      b.pred[1] = p[1];
      for (int row = 0; row < b.h; ++row)
        std::copy_n(&orig_luma[img->pel_row + b.y + row][img->pel_col + b.x], b.w, source + row * 16);

      int vx = 0, vy = 0;
      FastFullIntegerBlockSearch(b.res, p[0], p[1], ranges.search, index, type, b.x, b.y, &vx, &vy, lambda);
      StageBest best = QuarterPelRefine(b, HalfPelRefine(b, 4 * vx, 4 * vy));
      int v[2] = {best.mv_x * b.res, best.mv_y * b.res};
      if (eighth) {
        best = EighthPelRefine(b, best);
        v[0] = best.mv_x;
        v[1] = best.mv_y;
      }
      if (best.found) StoreBlockVector(b, v, mv, searched);
      total += best.cost;
    }
  }
  return total;
}

int MotionSearchAllModes(h26l::Array2D<int>& ref_map, h26l::Array3D<int>& mv, h26l::MvArray& pred, int* mode,
                         int* blk_w, int* blk_h, int* ref_slot, int direction, int* best_cost,
                         h26l::MvArray& searched) {
  int best = 999999;
  int best_ref = 0;
  const int refs = direction == kSearchBackwardB ? std::min(img->usable_refs, 1) : img->usable_refs;
  const int ref_cost = 2 * QpLambdaTable[img->qp];
  for (int i = 0; i < refs; ++i) {
    if (i >= inp->NumberRefereceFrames && i != inp->AdditionalReferenceFrame) continue;
    for (int t = 1; t <= 7; ++t) {
      if (inp->block_size[t][0] == 0) continue;
      const int cost =
          ref_cost * std::min(i, 1) + BlockTypeMotionSearch(i, t, ref_map, mv, pred, direction, searched, 0);
      if (cost <= best) {
        best = cost;
        *mode = ModeCode(t, direction);
        *blk_w = inp->block_size[t][0];
        *blk_h = inp->block_size[t][1];
        *ref_slot = ReferenceSlotOf(i);
        best_ref = i;
      }
    }
  }
  *best_cost = best;
  return best_ref;
}

int DecideInterOrIntraP(int intra_cost) {
  int inter_cost = 0;
  const int ref = MotionSearchAllModes(ref_index_map, block_mv, img->mv_pred, &img->mb_type, &img->blk_w, &img->blk_h,
                                       &img->mb_ref_slot, kSearchP, &inter_cost, img->searched_mv);
  if (intra_cost < inter_cost) {
    img->mb_type = img->imod + 8 * img->pic_type;
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) {
        block_mv[0][img->blk_row + y][img->blk_col + x + 4] = 0;
        block_mv[1][img->blk_row + y][img->blk_col + x + 4] = 0;
      }
  } else {
    img->mb_data[static_cast<std::size_t>(img->current_mb_nr)].intra_kind = 0;
    img->imod = 2;
    CopySearchedVectors(block_mv, img->searched_mv, ref, img->mb_type);
  }
  return ref;
}

int ForwardMotionSearchB(int* cost) {
  const int ref = MotionSearchAllModes(fwd_ref_index_map, fwd_mv, img->fwd_mv_pred, &img->fwd_mode, &img->fwd_blk_w,
                                       &img->fwd_blk_h, &img->fwd_ref_slot, kSearchForwardB, cost, img->searched_mv);
  CopySearchedVectors(fwd_mv, img->searched_mv, ref, img->fwd_mode == 1 ? 1 : img->fwd_mode / 2);
  return ref;
}

int BackwardMotionSearchB(int* cost) {
  int unused_slot = 0;
  MotionSearchAllModes(bwd_ref_index_map, bwd_mv, img->bwd_mv_pred, &img->bwd_mode, &img->bwd_blk_w, &img->bwd_blk_h,
                       &unused_slot, kSearchBackwardB, cost, img->searched_mv);
  CopySearchedVectors(bwd_mv, img->searched_mv, 0, img->bwd_mode == 2 ? 1 : (img->bwd_mode - 1) / 2);
  return 0;
}

}  // namespace enc
