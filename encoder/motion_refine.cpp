#include "encoder/motion_refine.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

#include "common/kernels.h"
#include "encoder/buffers.h"
#include "encoder/distortion.h"
#include "encoder/global.h"
#include "encoder/motion_search.h"

namespace enc {

// The distortions (SATD4x4, or SADs without the Hadamard) of the 4x4 blocks
// of the current macroblock at the sub-sample vectors the refinement has
// measured against one reference. Every block type refines around its
// integer vector, and the types mostly find the same one, so the same
// (4x4 block, vector) pairs recur from type to type; a distortion is a
// function of the source, the reference and the vector alone, so a value
// measured once serves every later type unchanged.
//
// The refinement of a block whose integer vector is V measures only vectors
// within 3 quarter samples (7 eighth samples) of 4V (8V). The values are kept
// in groups, one per integer vector: for each vector of that square, the
// values of the sixteen 4x4 blocks and which of them are known. A block's
// distortion at a vector is then a sum over one row of sixteen.
class SubBlockCosts {
 public:
  // Forgets every value unless they belong to `owner` (the fill of the
  // integer search they go with), the reference plane, the macroblock at
  // (pel_col, pel_row) and the vector resolution.
  void claim(unsigned owner, const h26l::byte* reference, int pel_col, int pel_row, bool eighth);
  // Selects the 4x4 blocks of block b and the group of the integer vector
  // (vx, vy), making the group when missing.
  void select(const BlockSearch& b, int vx, int vy);
  // The selected blocks' distortion at the vector (ex, ey) in eighth
  // samples to *sum; false when one of them is unknown.
  bool lookup(int ex, int ey, int* sum) const;
  // Keeps the selected blocks' values at (ex, ey), given in raster order of
  // the block's 4x4 blocks (nothing when the vector lies outside the group).
  void store(int ex, int ey, const std::uint16_t* values);

 private:
  static constexpr int kMaxSide = 15;  // eighth-sample vectors -7..7 around 8V
  static constexpr int kMaxCells = kMaxSide * kMaxSide;
  static constexpr int kGroups = 16;
  struct Group {
    int vx, vy;
    std::uint16_t known[kMaxCells];  // bit s: the value of 4x4 block s is known
    std::uint16_t value[kMaxCells][16];
  };
  int cell(int ex, int ey) const;

  std::vector<Group> groups_ = std::vector<Group>(kGroups);
  int count_ = 0;
  int next_ = 0;  // the group to reuse when all are taken
  // The selected block: its group, its 4x4 blocks (as bits and in raster
  // order).
  Group* group_ = nullptr;
  std::uint16_t blocks_ = 0;
  std::uint8_t order_[16] = {};
  int block_count_ = 0;
  // Vectors of the square: quarter samples (every second eighth) or eighth
  // samples.
  int shift_ = 1;
  int side_ = 7;
  unsigned owner_ = 0;
  const h26l::byte* reference_ = nullptr;
  int pel_col_ = -1, pel_row_ = -1;
};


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

// SATD4x4 of each 4x4 block of the block, source - fetch(row, column), in
// raster order to `each`; returns their sum.
template <class Fetch>
int BlockDistortion(const BlockSearch& b, std::uint16_t* each, Fetch&& fetch) {
  int sum = 0;
  int diff[4][4];
  for (int by = 0; by < b.h; by += 4) {
    for (int bx = 0; bx < b.w; bx += 4) {
      for (int i = 0; i < 4; ++i) {
        const h26l::byte* s = b.source + (by + i) * 16 + bx;
        for (int j = 0; j < 4; ++j) diff[i][j] = s[j] - fetch(by + i, bx + j);
      }
      const int v = SATD4x4(inp->UseHadamard, diff);
      *each++ = static_cast<std::uint16_t>(v);
      sum += v;
    }
  }
  return sum;
}

// The rate of a candidate: MotionVectorCost(8, 8, ...) at the eighth stage
// and MotionVectorCost(4, 4 res, ...) before it; MotionVectorCostLambda with
// RD.
int CandidateRate(const BlockSearch& b, Stage stage, int mx, int my) {
  if (stage == Stage::kEighth) {
    return b.lambda == 0 ? MotionVectorCost(8, 8, b.type, img->qp, b.pred[0], b.pred[1], mx, my)
                         : MotionVectorCostLambda(0, b.lambda, b.pred[0], b.pred[1], mx, my);
  }
  return b.lambda == 0 ? MotionVectorCost(4, 4 * b.res, b.type, img->qp, b.pred[0], b.pred[1], mx, my)
                       : MotionVectorCostLambda(b.res - 1, b.lambda, b.pred[0], b.pred[1], mx, my);
}

// Measures the block at the candidate vector (mx, my) of a stage: the
// distortion of each of its 4x4 blocks to `each`, their sum returned. The
// reads go through the unclamped accessor when `inside` says that every
// candidate's block lies inside the picture.
int MeasureCandidate(const BlockSearch& b, Stage stage, bool inside, int mx, int my, std::uint16_t* each) {
  const bool eighth = stage == Stage::kEighth;
  const int scale = eighth ? 8 : 4;
  const int y0 = scale * (img->pel_row + b.y) + my;
  const int x0 = scale * (img->pel_col + b.x) + mx;
  const h26l::ConstPlane up = b.reference;
  if (!inside) {
    return eighth ? BlockDistortion(b, each,
                                    [&](int i, int j) {
                                      return h26l::GetEighthPelSampleClamped(up, y0 + 8 * i, x0 + 8 * j);
                                    })
                  : BlockDistortion(b, each, [&](int i, int j) {
                      return h26l::GetQuarterPelSampleClamped(up, y0 + 4 * i, x0 + 4 * j);
                    });
  }
  const h26l::SadKernels& measure = h26l::sad_kernels();
  const auto fetch = h26l::interpolation_kernels().fetch_phase_block;
  const auto block_measure = inp->UseHadamard ? measure.satd_each : measure.sad_each;
  const std::ptrdiff_t stride = up.stride;
  alignas(32) h26l::byte fetched[16 * 16];
  if (eighth) {
    // Every sample of the block has the same eighth phase, so the rule
    // combines the same two quarter-grid points of every cell: two blocks of
    // one quarter phase each.
    alignas(32) h26l::byte second[16 * 16];
    const int Y = y0 + 2 * h26l::kUpsampledMargin;
    const int X = x0 + 2 * h26l::kUpsampledMargin;
    const h26l::EighthPelRule& rule =
        h26l::EighthPelRuleTable[static_cast<std::size_t>(Y & 7)][static_cast<std::size_t>(X & 7)];
    const h26l::byte* cell = up.data + (Y >> 1) * stride + (X >> 1);
    fetch(cell + rule.a_row * stride + rule.a_col, 4 * stride, b.w, b.h, fetched);
    fetch(cell + rule.b_row * stride + rule.b_col, 4 * stride, b.w, b.h, second);
    for (int j = 0; j < b.h; ++j)
      for (int i = 0; i < b.w; ++i)
        fetched[j * 16 + i] =
            static_cast<h26l::byte>(h26l::apply_eighth_pel_rule(rule, fetched[j * 16 + i], second[j * 16 + i]));
  } else {
    fetch(up.row(y0 + h26l::kUpsampledMargin) + x0 + h26l::kUpsampledMargin, 4 * stride, b.w, b.h, fetched);
  }
  return block_measure(b.source, 16, fetched, 16, b.w, b.h, each);
}

// Candidates centre + step * offset[k] for k = first..8 (the first spiral
// entries); a candidate replaces `best` only when strictly cheaper.
StageBest RefineStage(const BlockSearch& b, Stage stage, int cx, int cy, int step, int first, StageBest best) {
  const bool eighth = stage == Stage::kEighth;
  const int scale = eighth ? 8 : 4;
  const int p = scale * (img->pel_col + b.x) + cx;
  const int q = scale * (img->pel_row + b.y) + cy;
  const int margin = stage == Stage::kHalf ? 2 : (stage == Stage::kQuarter ? 3 : 6);
  const bool inside =
      p >= 1 && q >= 1 && p < scale * (img->width - b.w) + margin && q < scale * (img->height - b.h) + margin;
  // Known distortions are kept in eighth samples.
  const int to_eighth = eighth ? 1 : 2;
  // Without RD the rate is a sum of a column and a row term, three of each.
  const int lambda_qp = QpLambdaTable[img->qp];
  const bool zero_bonus = img->pic_type != 2 && b.type == 1;
  const int rate_scale = eighth ? 1 : b.res;
  int rate_x[3], rate_y[3];
  for (int i = 0; i < 3; ++i) {
    rate_x[i] = lambda_qp * MvCodeLength(Magnitude((cx + step * (i - 1)) * rate_scale - b.pred[0]));
    rate_y[i] = lambda_qp * MvCodeLength(Magnitude((cy + step * (i - 1)) * rate_scale - b.pred[1]));
  }

  for (int k = first; k <= 8; ++k) {
    const int mx = cx + step * SearchOrderX[k];
    const int my = cy + step * SearchOrderY[k];
    int rate;
    if (b.lambda == 0) {
      rate = rate_x[SearchOrderX[k] + 1] + rate_y[SearchOrderY[k] + 1];
      if (zero_bonus && mx == 0 && my == 0) rate -= 16 * lambda_qp;
    } else {
      rate = CandidateRate(b, stage, mx, my);
    }
    if (rate >= best.cost) continue;  // the distortion cannot make it cheaper
    int distortion;
    if (!b.known || !b.known->lookup(to_eighth * mx, to_eighth * my, &distortion)) {
      std::uint16_t each[16];
      distortion = MeasureCandidate(b, stage, inside, mx, my, each);
      if (b.known) b.known->store(to_eighth * mx, to_eighth * my, each);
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

// The known distortions of each BlockSAD index.
std::vector<SubBlockCosts> known_costs;

}  // namespace

void SubBlockCosts::claim(unsigned owner, const h26l::byte* reference, int pel_col, int pel_row, bool eighth) {
  const int shift = eighth ? 0 : 1;
  if (owner == owner_ && reference == reference_ && pel_col == pel_col_ && pel_row == pel_row_ && shift == shift_)
    return;
  owner_ = owner;
  reference_ = reference;
  pel_col_ = pel_col;
  pel_row_ = pel_row;
  shift_ = shift;
  side_ = eighth ? 15 : 7;
  count_ = next_ = 0;
  group_ = nullptr;
}

void SubBlockCosts::select(const BlockSearch& b, int vx, int vy) {
  group_ = nullptr;
  for (int i = 0; i < count_ && !group_; ++i)
    if (groups_[static_cast<std::size_t>(i)].vx == vx && groups_[static_cast<std::size_t>(i)].vy == vy)
      group_ = &groups_[static_cast<std::size_t>(i)];
  if (!group_) {
    if (count_ < kGroups) {
      group_ = &groups_[static_cast<std::size_t>(count_++)];
    } else {
      group_ = &groups_[static_cast<std::size_t>(next_)];
      next_ = (next_ + 1) % kGroups;
    }
    group_->vx = vx;
    group_->vy = vy;
    std::fill_n(group_->known, side_ * side_, std::uint16_t{0});
  }
  blocks_ = 0;
  block_count_ = 0;
  for (int by = b.y / 4; by < (b.y + b.h) / 4; ++by)
    for (int bx = b.x / 4; bx < (b.x + b.w) / 4; ++bx) {
      const int s = 4 * by + bx;
      blocks_ = static_cast<std::uint16_t>(blocks_ | (1u << s));
      order_[block_count_++] = static_cast<std::uint8_t>(s);
    }
}

int SubBlockCosts::cell(int ex, int ey) const {
  const int half = side_ / 2;
  const int dx = ex - 8 * group_->vx;
  const int dy = ey - 8 * group_->vy;
  const int mask = (1 << shift_) - 1;
  if ((dx & mask) || (dy & mask)) return -1;
  const int cx = (dx >> shift_) + half;
  const int cy = (dy >> shift_) + half;
  return cx >= 0 && cx < side_ && cy >= 0 && cy < side_ ? cy * side_ + cx : -1;
}

bool SubBlockCosts::lookup(int ex, int ey, int* sum) const {
  const int c = cell(ex, ey);
  if (c < 0 || (group_->known[c] & blocks_) != blocks_) return false;
  const std::uint16_t* v = group_->value[c];
  int total = 0;
  for (int i = 0; i < block_count_; ++i) total += v[order_[i]];
  *sum = total;
  return true;
}

void SubBlockCosts::store(int ex, int ey, const std::uint16_t* values) {
  const int c = cell(ex, ey);
  if (c < 0) return;
  std::uint16_t* v = group_->value[c];
  for (int i = 0; i < block_count_; ++i) v[order_[i]] = values[i];
  group_->known[c] = static_cast<std::uint16_t>(group_->known[c] | blocks_);
}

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
  if (known_costs.size() != search_setup_done.size()) known_costs = std::vector<SubBlockCosts>(search_setup_done.size());
  SubBlockCosts& known = known_costs[static_cast<std::size_t>(index)];
  const bool eighth = inp->MVResolution == 1;
  known.claim(fill_id[static_cast<std::size_t>(index)], reference.data, img->pel_col, img->pel_row, eighth);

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
  b.known = &known;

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
      known.select(b, vx, vy);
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
