#include "encoder/motion_refine.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <vector>

#include "common/kernels.h"
#include "common/mv_predict.h"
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

}  // namespace

int ReferenceSlotOf(int ref) { return FloorMod(img->pic_number - ref - 1, img->ref_slot_count); }

namespace {

enum class Stage { kHalf, kQuarter, kEighth };

// Above every cost a stage can take (rates and distortions are far below
// 2^24 each).
constexpr int kUnmeasured = 1 << 28;

// The first entries of the spiral order (SearchOrderX, SearchOrderY): the
// candidate offsets of the refinement stages.
constexpr int kStageX[9] = {0, 0, 0, -1, 1, -1, 1, -1, 1};
constexpr int kStageY[9] = {0, -1, 1, -1, -1, 0, 0, 1, 1};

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

// Where the samples of the block at a candidate lie in the upsampled plane:
// the block's first sample, when every sample of it (and the 3 past each
// row's last one that the fetches may read) lies in the plane, else nullptr.
// rows and cols are the extent the rule of a sample reads around it.
const h26l::byte* StoredBlock(const BlockSearch& b, int top, int left, int rows, int cols) {
  const h26l::ConstPlane up = b.reference;
  if (top >= 0 && left >= 0 && top + 4 * (b.h - 1) + rows <= up.height && left + 4 * (b.w - 1) + cols + 3 <= up.width)
    return up.data + top * up.stride + left;
  return nullptr;
}

// Measures the block at the candidate vector (mx, my) of a stage: the
// distortion of each of its 4x4 blocks to `each`, their sum returned.
//
// The reference samples of the block all have one sub-sample phase (at the
// eighth stage, the rule combines the same two quarter-grid points of every
// cell): they are fetched as blocks of every fourth sample of every fourth
// row of the upsampled plane. Where a block's samples do not all lie in the
// stored plane they are gathered through the clamped accessors, which give
// the same values.
int MeasureCandidate(const BlockSearch& b, Stage stage, int mx, int my, std::uint16_t* each) {
  const h26l::ConstPlane up = b.reference;
  const std::ptrdiff_t stride = up.stride;
  const h26l::SadKernels& measure = h26l::sad_kernels();
  const auto fetch = h26l::interpolation_kernels().fetch_phase_block;
  const auto block_measure = inp->UseHadamard ? measure.satd_each : measure.sad_each;
  alignas(32) h26l::byte fetched[16 * 16];
  if (stage != Stage::kEighth) {
    const int y0 = 4 * (img->pel_row + b.y) + my;
    const int x0 = 4 * (img->pel_col + b.x) + mx;
    if (const h26l::byte* phase = StoredBlock(b, y0 + h26l::kUpsampledMargin, x0 + h26l::kUpsampledMargin, 1, 1)) {
      if (inp->UseHadamard) {
        int sum = 0;
        measure.satd_each_phases(b.source, 16, &phase, 1, 4 * stride, b.w, b.h, each, &sum);
        return sum;
      }
      fetch(phase, 4 * stride, b.w, b.h, fetched);
    } else {
      for (int i = 0; i < b.h; ++i)
        for (int j = 0; j < b.w; ++j)
          fetched[i * 16 + j] = static_cast<h26l::byte>(h26l::GetQuarterPelSampleClamped(up, y0 + 4 * i, x0 + 4 * j));
    }
  } else {
    const int y0 = 8 * (img->pel_row + b.y) + my;
    const int x0 = 8 * (img->pel_col + b.x) + mx;
    const int Y = y0 + 2 * h26l::kUpsampledMargin;
    const int X = x0 + 2 * h26l::kUpsampledMargin;
    const h26l::EighthPelRule& rule =
        h26l::EighthPelRuleTable[static_cast<std::size_t>(Y & 7)][static_cast<std::size_t>(X & 7)];
    // The rule's points lie -1..2 quarter samples from the cell's.
    if (const h26l::byte* corner = StoredBlock(b, (Y >> 1) - 1, (X >> 1) - 1, 4, 4)) {
      alignas(32) h26l::byte second[16 * 16];
      const h26l::byte* cell = corner + stride + 1;
      fetch(cell + rule.a_row * stride + rule.a_col, 4 * stride, b.w, b.h, fetched);
      fetch(cell + rule.b_row * stride + rule.b_col, 4 * stride, b.w, b.h, second);
      for (int j = 0; j < b.h; ++j)
        for (int i = 0; i < b.w; ++i)
          fetched[j * 16 + i] =
              static_cast<h26l::byte>(h26l::apply_eighth_pel_rule(rule, fetched[j * 16 + i], second[j * 16 + i]));
    } else {
      for (int i = 0; i < b.h; ++i)
        for (int j = 0; j < b.w; ++j)
          fetched[i * 16 + j] = static_cast<h26l::byte>(h26l::GetEighthPelSampleClamped(up, y0 + 8 * i, x0 + 8 * j));
    }
  }
  return block_measure(b.source, 16, fetched, 16, b.w, b.h, each);
}

// Measures the candidates todo[0..n) of a stage (vectors mx[k], my[k]): the
// SATDs of the quarter-phase blocks in the plane all at once, the others one
// by one. Their sums go to distortion[k], their 4x4 values (in raster
// order) to each[k], which points into `values` (room for 18 x 16: the
// batch first, then one row of 16 for each candidate measured alone).
void MeasureCandidates(const BlockSearch& b, Stage stage, const int* mx, const int* my, const int* todo, int n,
                       int* distortion, std::uint16_t* values, const std::uint16_t** each) {
  const h26l::byte* phases[9];
  int at[9];
  int batched = 0;
  for (int t = 0; t < n; ++t) {
    const int k = todo[t];
    const h26l::byte* phase =
        stage != Stage::kEighth && inp->UseHadamard
            ? StoredBlock(b, 4 * (img->pel_row + b.y) + my[k] + h26l::kUpsampledMargin,
                          4 * (img->pel_col + b.x) + mx[k] + h26l::kUpsampledMargin, 1, 1)
            : nullptr;
    if (phase) {
      phases[batched] = phase;
      at[batched++] = k;
    } else {
      std::uint16_t* own = values + 16 * (9 + t);
      distortion[k] = MeasureCandidate(b, stage, mx[k], my[k], own);
      each[k] = own;
    }
  }
  if (batched == 0) return;
  int sums[9];
  h26l::sad_kernels().satd_each_phases(b.source, 16, phases, batched, 4 * b.reference.stride, b.w, b.h, values, sums);
  const int per_candidate = (b.w / 4) * (b.h / 4);
  for (int t = 0; t < batched; ++t) {
    distortion[at[t]] = sums[t];
    each[at[t]] = values + t * per_candidate;
  }
}

// Candidates centre + step * offset[k] for k = first..8 (the first spiral
// entries); a candidate replaces `best` only when strictly cheaper.
StageBest RefineStage(const BlockSearch& b, Stage stage, int cx, int cy, int step, int first, StageBest best) {
  const bool eighth = stage == Stage::kEighth;
  // Known distortions are kept in eighth samples.
  const int to_eighth = eighth ? 1 : 2;
  int mx[9], my[9], rate[9];
  if (b.lambda == 0) {
    // The rate is a sum of a column and a row term, three of each.
    const int lambda_qp = QpLambdaTable[img->qp];
    const bool zero_bonus = img->pic_type != kBPicture && b.type == 1;
    const int rate_scale = eighth ? 1 : b.res;
    int rate_x[3], rate_y[3];
    for (int i = 0; i < 3; ++i) {
      rate_x[i] = lambda_qp * MvCodeLength(Magnitude((cx + step * (i - 1)) * rate_scale - b.pred[0]));
      rate_y[i] = lambda_qp * MvCodeLength(Magnitude((cy + step * (i - 1)) * rate_scale - b.pred[1]));
    }
    for (int k = first; k <= 8; ++k) {
      mx[k] = cx + step * kStageX[k];
      my[k] = cy + step * kStageY[k];
      rate[k] = rate_x[kStageX[k] + 1] + rate_y[kStageY[k] + 1];
    }
    if (zero_bonus)
      for (int k = first; k <= 8; ++k)
        if (mx[k] == 0 && my[k] == 0) rate[k] -= 16 * lambda_qp;
  } else {
    for (int k = first; k <= 8; ++k) {
      mx[k] = cx + step * kStageX[k];
      my[k] = cy + step * kStageY[k];
      rate[k] = CandidateRate(b, stage, mx[k], my[k]);
    }
  }

  // The distortions known already, then those of the other candidates that
  // can be cheaper than the start, all at once. (A candidate whose rate
  // alone reaches the best cost is never taken, and the best cost only falls
  // as the candidates are tried.)
  SubBlockCosts* known = b.known;
  int cells[9] = {};
  // Candidates left unmeasured keep a distortion that no best cost can
  // reach with any rate.
  int distortion[9];
  std::fill_n(distortion, 9, kUnmeasured);
  unsigned have = 0;
  if (known) {
    int centre = 0, step_cells = 0;
    if (known->stage_cells(to_eighth * cx, to_eighth * cy, to_eighth * step, &centre, &step_cells)) {
      for (int k = first; k <= 8; ++k) cells[k] = known->candidate_cell(centre, step_cells, kStageX[k], kStageY[k]);
      have = known->sums_at(cells, first, distortion);
    } else {
      known = nullptr;  // (not where the block's integer search put it)
    }
  }
  int todo[9];
  int n = 0;
  for (int k = first; k <= 8; ++k) {
    todo[n] = k;
    n += !(have >> k & 1) && rate[k] < best.cost;
  }
  if (n > 0) {
    std::uint16_t values[18 * 16];
    const std::uint16_t* each[9];
    MeasureCandidates(b, stage, mx, my, todo, n, distortion, values, each);
    if (known)
      for (int t = 0; t < n; ++t) known->store_at(cells[todo[t]], each[todo[t]]);
  }

  // The candidates in turn: one replaces the best only when strictly cheaper.
  // (Selects rather than branches: which candidate wins is unpredictable.)
  int chosen = -1;
  int least = best.cost;
  for (int k = first; k <= 8; ++k) {
    const int cost = rate[k] + distortion[k];
    const bool cheaper = cost < least;
    least = cheaper ? cost : least;
    chosen = cheaper ? k : chosen;
  }
  if (chosen < 0) return best;
  return {cx + step * kStageX[chosen], cy + step * kStageY[chosen], least, true};
}

}  // namespace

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

namespace {

// The distortions of a block of w4 x h4 4x4 blocks at the cells: the sums
// of its 4x4 blocks' values in each cell (from the block's first 4x4
// block).
template <int w4, int h4>
unsigned BlockSums(const std::uint16_t* group, int first_block, std::uint16_t blocks, const int* cells, int first,
                   int* sums) {
  unsigned have = 0;
  for (int k = first; k <= 8; ++k) {
    const std::uint16_t* cell = group + SubBlockCosts::kCellSize * cells[k];
    if ((cell[SubBlockCosts::kKnown] & blocks) != blocks) continue;
    const std::uint16_t* v = cell + 8 * (first_block / 4) + first_block % 4;
    int total = 0;
    for (int r = 0; r < h4; ++r)
      for (int i = 0; i < w4; ++i) total += v[8 * r + i];
    sums[k] = total;
    have |= 1u << k;
  }
  return have;
}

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
  side_ = eighth ? 15 : 7;  // eighth-sample vectors -7..7 around 8V, quarter-sample -3..3 around 4V
  const std::size_t cells = static_cast<std::size_t>(side_ * side_);
  storage_.resize(kGroups * cells * kCellSize);
  for (std::size_t g = 0; g < kGroups; ++g) groups_[g].cells = storage_.data() + g * cells * kCellSize;
  count_ = next_ = 0;
  group_ = nullptr;
}

void SubBlockCosts::select_group(int vx, int vy) {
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
    for (int c = 0; c < side_ * side_; ++c) group_->cells[kCellSize * c + kKnown] = 0;
    std::fill(std::begin(group_->strips), std::end(group_->strips), std::uint64_t{0});
  }
}

void SubBlockCosts::select_blocks(const BlockSearch& b) {
  columns_ = b.w / 4;
  rows_ = b.h / 4;
  first_block_ = 4 * (b.y / 4) + b.x / 4;
  // The bits of the block's 4x4 blocks: `columns_` bits a row, 4 bits apart.
  const unsigned row_bits = (1u << columns_) - 1;
  unsigned bits = 0;
  for (int r = 0; r < rows_; ++r) bits |= row_bits << (4 * r);
  blocks_ = static_cast<std::uint16_t>(bits << first_block_);
  switch (4 * (b.w / 4) + b.h / 4) {  // 4 w4 + h4
    case 4 * 4 + 4: sums_of_ = BlockSums<4, 4>; break;
    case 4 * 4 + 2: sums_of_ = BlockSums<4, 2>; break;
    case 4 * 2 + 4: sums_of_ = BlockSums<2, 4>; break;
    case 4 * 2 + 2: sums_of_ = BlockSums<2, 2>; break;
    case 4 * 2 + 1: sums_of_ = BlockSums<2, 1>; break;
    case 4 * 1 + 2: sums_of_ = BlockSums<1, 2>; break;
    default: sums_of_ = BlockSums<1, 1>; break;
  }
}

bool SubBlockCosts::stage_cells(int ex, int ey, int step, int* centre, int* step_cells) const {
  const int mask = (1 << shift_) - 1;
  const int dx = ex - 8 * group_->vx;
  const int dy = ey - 8 * group_->vy;
  if ((dx & mask) || (dy & mask) || (step & mask)) return false;
  const int half = side_ / 2;
  const int cx = dx >> shift_;
  const int cy = dy >> shift_;
  const int d = step >> shift_;
  if (std::abs(cx) + d > half || std::abs(cy) + d > half) return false;
  *centre = (cy + half) * side_ + cx + half;
  *step_cells = d;
  return true;
}

namespace {

// lambda times the code length of every vector-difference component
// magnitude below kSize, for the lambda of the latest picture.
class ComponentRates {
 public:
  static constexpr unsigned kSize = 1024;
  void prepare(int lambda) {
    if (lambda == lambda_) return;
    lambda_ = lambda;
    for (unsigned d = 0; d < kSize; ++d) rates_[d] = lambda * MvCodeLength(d);
  }
  int operator()(unsigned d) const { return d < kSize ? rates_[d] : lambda_ * MvCodeLength(d); }

 private:
  int lambda_ = -1;
  int rates_[kSize] = {};
};
ComponentRates component_rates;

// The half and quarter stages of a block of W4 x H4 4x4 blocks whose
// candidates all lie in the stored plane at quarter-sample phases, measured
// with the Hadamard, as HalfPelRefine and QuarterPelRefine would: the
// candidates lie in the square of +-3 quarter samples around 4V, which the
// selected group of the kept distortions covers. The distortions are
// measured by strips, the four 4x4 blocks of one row of 4x4 blocks of the
// macroblock (one transform), and kept with the sums of their halves and
// of all four: a block's distortion at a candidate is the sum of one entry
// of each of its rows. The strips a stage lacks in the block's rows, at the
// candidates that may be cheaper than the stage's start, are measured
// together; then the candidates are taken in turn, one replacing the best
// only when strictly cheaper.
template <int W4, int H4, int Unit>
class InPlaneRefinement {
 public:
  InPlaneRefinement(const BlockSearch& b, SubBlockCosts& known, int vx, int vy)
      : b_(b),
        cx_(4 * vx),
        cy_(4 * vy),
        first_row_(b.y / 4),
        entry_(W4 == 4 ? 6 : W4 == 2 ? 4 + b.x / 8 : b.x / 4),
        stride_(b.reference.stride),
        cells_(known.cells()),
        strips_(known.strips()) {
    // The macroblock's first sample at 4V (of the block's first row), and
    // its source samples.
    origin_ = b.reference.data + (4 * (img->pel_row + b.y) + h26l::kUpsampledMargin + cy_) * stride_ +
              4 * img->pel_col + h26l::kUpsampledMargin + cx_;
    source_ = b.source - (16 * b.y + b.x);
  }

  StageBest Run() {
    const StageBest half = Stage<2, 0>(0, 0, {cx_, cy_, 999999, false});
    return Stage<1, 1>(half.mv_x - cx_, half.mv_y - cy_, half);
  }

 private:
  // The square of the kept distortions: quarter samples (side 7), or eighth
  // samples with eighth-sample vectors (Unit 2: side 15, two cells a
  // quarter sample).
  static constexpr int kSide = 8 * Unit - 1;
  static constexpr int kCentre = kSide / 2 * (kSide + 1);
  static constexpr int kCell = SubBlockCosts::kCellSize;

  // The cells (as strips() numbers them) of the candidates First..8 of a
  // stage around 4V.
  template <int Step, int First>
  static constexpr std::uint64_t kStageCells = [] {
    std::uint64_t cells = 0;
    for (int k = First; k <= 8; ++k) cells |= std::uint64_t{1} << ((3 + Step * kStageY[k]) * 7 + 3 + Step * kStageX[k]);
    return cells;
  }();

  // For each bit of strips(): the vector's offset (qx, qy) from 4V in
  // quarter samples and the offset of its cell.
  struct CellOf {
    int qx, qy, cell;
  };
  static constexpr std::array<CellOf, 49> kCellOfBit = [] {
    std::array<CellOf, 49> cells{};
    for (int bit = 0; bit < 49; ++bit) {
      const int qx = bit % 7 - 3, qy = bit / 7 - 3;
      cells[static_cast<std::size_t>(bit)] = {qx, qy, kCell * (kCentre + Unit * (qy * kSide + qx))};
    }
    return cells;
  }();

  // The offsets of the cells of the candidates Step offset[k] from the
  // cell of the stage's centre.
  template <int Step>
  static constexpr std::array<int, 9> kCellOffsets = [] {
    std::array<int, 9> offsets{};
    for (int k = 0; k < 9; ++k)
      offsets[static_cast<std::size_t>(k)] = kCell * Unit * Step * (kStageY[k] * kSide + kStageX[k]);
    return offsets;
  }();

  // The block's distortion from its entry of its first row in a cell.
  static int Sum(const std::uint16_t* v) {
    int sum = v[0];
    for (int r = 1; r < H4; ++r) sum += v[8 * r];
    return sum;
  }

  // The candidates (ox, oy) + Step offset[k], k = First..8, from 4V.
  template <int Step, int First>
  StageBest Stage(int ox, int oy, StageBest best) {
    constexpr const std::array<int, 9>& offsets = kCellOffsets<Step>;
    int rate[9];
    if (b_.lambda == 0) {
      // A sum of a column and a row term, three of each.
      // (The vector unit b_.res is Unit.)
      int rate_x[3], rate_y[3];
      const int from_x = (cx_ + ox - Step) * Unit - b_.pred[0];
      const int from_y = (cy_ + oy - Step) * Unit - b_.pred[1];
      for (int i = 0; i < 3; ++i) {
        rate_x[i] = component_rates(Magnitude(from_x + i * Step * Unit));
        rate_y[i] = component_rates(Magnitude(from_y + i * Step * Unit));
      }
#pragma GCC unroll 9
      for (int k = First; k <= 8; ++k) rate[k] = rate_x[kStageX[k] + 1] + rate_y[kStageY[k] + 1];
      if constexpr (W4 == 4 && H4 == 4) {  // the 16x16 zero vector outside B pictures
        if (img->pic_type != kBPicture && std::abs(cx_ + ox) <= Step && std::abs(cy_ + oy) <= Step)
          for (int k = First; k <= 8; ++k)
            if (cx_ + ox + Step * kStageX[k] == 0 && cy_ + oy + Step * kStageY[k] == 0)
              rate[k] -= 16 * QpLambdaTable[img->qp];
      }
    } else {
      for (int k = First; k <= 8; ++k)
        rate[k] = CandidateRate(b_, Stage::kQuarter, cx_ + ox + Step * kStageX[k], cy_ + oy + Step * kStageY[k]);
    }
    std::uint16_t* const centre = cells_ + kCell * (kCentre + Unit * (oy * kSide + ox));
    const std::uint16_t* const entries = centre + 8 * first_row_ + entry_;  // the block's, at the centre
    // The strips the candidates lack in the block's rows (those whose rate
    // alone reaches the start too, which are never taken: few).
    const int shift = oy * 7 + ox;
    const std::uint64_t wanted = shift >= 0 ? kStageCells<Step, First> << shift : kStageCells<Step, First> >> -shift;
    std::uint64_t lacking = 0;
    for (int j = 0; j < H4; ++j) lacking |= wanted & ~strips_[first_row_ + j];
    if (lacking) Measure(wanted);
    int chosen = -1;
#pragma GCC unroll 9
    for (int k = First; k <= 8; ++k) {
      if (rate[k] >= best.cost) continue;
      const int cost = rate[k] + Sum(entries + offsets[static_cast<std::size_t>(k)]);
      if (cost < best.cost) {
        best.cost = cost;
        chosen = k;
      }
    }
    if (chosen >= 0) best = {cx_ + ox + Step * kStageX[chosen], cy_ + oy + Step * kStageY[chosen], best.cost, true};
    return best;
  }

  // Measures the strips the cells of `wanted` (bits as strips() numbers
  // them) lack in the block's rows, all in one call.
  void Measure(std::uint64_t wanted) {
    const h26l::byte* sources[9 * H4];
    const h26l::byte* refs[9 * H4];
    std::uint16_t* outs[9 * H4];
    int n = 0;
    for (int j = 0; j < H4; ++j) {
      const int r = first_row_ + j;
      const h26l::byte* const rows = origin_ + 16 * j * stride_;
      for (std::uint64_t missing = wanted & ~strips_[r]; missing; missing &= missing - 1) {
        const CellOf& at = kCellOfBit[static_cast<std::size_t>(__builtin_ctzll(missing))];
        std::uint16_t* cell = cells_ + at.cell;
        sources[n] = source_ + 64 * r;
        refs[n] = rows + at.qy * stride_ + at.qx;
        outs[n++] = cell + 8 * r;
        cell[SubBlockCosts::kKnown] = static_cast<std::uint16_t>(cell[SubBlockCosts::kKnown] | 0xFu << (4 * r));
      }
      strips_[r] |= wanted;
    }
    h26l::sad_kernels().satd_phase_strips(sources, 16, refs, n, 4 * stride_, outs);
  }

  const BlockSearch& b_;
  const int cx_, cy_;
  const int first_row_;  // the block's first row of 4x4 blocks
  const int entry_;      // the entry of a cell's row that holds the block's part of the row
  const std::ptrdiff_t stride_;
  const h26l::byte* origin_;
  const h26l::byte* source_;  // the macroblock's source samples, 16 a row
  std::uint16_t* const cells_;  // of the selected group
  std::uint64_t* const strips_;  // likewise
};

// Whether the rows of block b across the whole macroblock lie in the
// stored plane at every candidate of the half and quarter stages around
// 4 (vx, vy) (and the 3 bytes past each row's last sample the fetches read).
bool RowsStored(const BlockSearch& b, int vx, int vy) {
  const h26l::ConstPlane up = b.reference;
  const int top = 4 * (img->pel_row + b.y + vy) + h26l::kUpsampledMargin;
  const int left = 4 * (img->pel_col + vx) + h26l::kUpsampledMargin;
  return top >= 3 && left >= 3 && top + 3 + 4 * (b.h - 1) + 1 <= up.height && left + 3 + 4 * 15 + 1 + 3 <= up.width;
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

namespace {

// No bound: every block of the type is searched.
constexpr int kNoBound = std::numeric_limits<int>::max();

// What the searches of the blocks of one type and reference share.
struct TypeSearch {
  int index;                // BlockSAD index
  int search_range;
  h26l::Array2D<int>& ref_map;
  h26l::Array3D<int>& mv;
  h26l::MvArray& pred;
  h26l::MvArray& searched;
  h26l::MvFieldRef vectors;
  h26l::MbAvailability available;
  SubBlockCosts& known;
  bool eighth;
  bool in_plane;            // the refinement may keep its distortions and read the plane directly
  int least_block_cost;     // the least cost a block of the type can have
};

// The blocks of a type of W4 x H4 4x4 blocks in raster order, as
// SearchBlockType describes; b holds the type, the reference and the source.
template <int W4, int H4>
int SearchBlocks(BlockSearch& b, const TypeSearch& t, int bound) {
  int remaining = (4 / W4) * (4 / H4);
  int total = 0;
  for (b.y = 0; b.y < 16; b.y += 4 * H4) {
    for (b.x = 0; b.x < 16; b.x += 4 * W4, --remaining) {
      if (bound != kNoBound) {
        const int least_total = total + remaining * t.least_block_cost;
        if (least_total > bound) return least_total;
      }
      int* p = t.pred(b.x / 4, b.y / 4, b.ref, b.type);
      h26l::PredictMotionVector(p, t.ref_map, t.vectors, b.ref, img->blk_col, img->blk_row, b.x, b.y, 4 * W4, 4 * H4,
                                t.available);
      b.pred[0] = p[0];
      b.pred[1] = p[1];
      const h26l::byte* const source = b.source;
      b.source = source + b.y * 16 + b.x;

      int vx = 0, vy = 0;
      FastFullIntegerBlockSearch(b.res, p[0], p[1], t.search_range, t.index, b.type, b.x, b.y, &vx, &vy, b.lambda);
      t.known.select(vx, vy);
      StageBest best{};
      if (t.in_plane && RowsStored(b, vx, vy)) {
        best = b.res == 2 ? InPlaneRefinement<W4, H4, 2>(b, t.known, vx, vy).Run()
                          : InPlaneRefinement<W4, H4, 1>(b, t.known, vx, vy).Run();
      } else {
        t.known.select_blocks(b);
        best = QuarterPelRefine(b, HalfPelRefine(b, 4 * vx, 4 * vy));
      }
      int v[2] = {best.mv_x * b.res, best.mv_y * b.res};
      if (t.eighth) {
        t.known.select_blocks(b);
        best = EighthPelRefine(b, best);
        v[0] = best.mv_x;
        v[1] = best.mv_y;
      }
      if (best.found) {
        // The vector to `searched` and `mv` at every 4x4 block the block
        // covers (the entries of `searched` step by the 4x4 block position).
        int* s = t.searched(b.x / 4, b.y / 4, b.ref, b.type);
        const std::ptrdiff_t down = t.searched(0, 1, 0, 0) - t.searched(0, 0, 0, 0);
        for (int i = 0; i < W4; ++i)
          for (int j = 0; j < H4; ++j) {
            s[(4 * i + j) * down] = v[0];
            s[(4 * i + j) * down + 1] = v[1];
          }
        for (int j = 0; j < H4; ++j) {
          const int row = img->blk_row + b.y / 4 + j;
          int* mv_x = &t.mv[0][row][img->blk_col + b.x / 4 + 4];
          int* mv_y = &t.mv[1][row][img->blk_col + b.x / 4 + 4];
          for (int i = 0; i < W4; ++i) {
            mv_x[i] = v[0];
            mv_y[i] = v[1];
          }
        }
      }
      b.source = source;
      total += best.cost;
    }
  }
  return total;
}

// BlockTypeMotionSearch that gives up once the type cannot cost `bound` or
// less: before each block, the costs of the blocks found so far plus the
// least cost each remaining block can have (its vector rate: at least one
// bit a component; the zero 16x16 vector outside B pictures less its
// reduction; distortions are never negative) are a bound below the total,
// and when that exceeds `bound` it is returned at once. Otherwise the total,
// as BlockTypeMotionSearch.
int SearchBlockType(int ref, int type, h26l::Array2D<int>& ref_map, h26l::Array3D<int>& mv, h26l::MvArray& pred,
                    int direction, h26l::MvArray& searched, double lambda, int bound) {
  const SearchRanges ranges = SearchRangesOf(ref, type);
  for (int j = 0; j < 4; ++j) std::fill_n(&ref_map[img->blk_row + j][img->blk_col], 4, ref);

  const bool backward = direction == kSearchBackwardB;
  const int index = backward ? img->ref_slot_count : ref;
  const int slot = backward ? 0 : ReferenceSlotOf(ref);
  const h26l::ConstPlane reference =
      backward ? h26l::ConstPlane(refpic->ref_luma_up_P) : h26l::ConstPlane(refpic->ref_luma_up[slot]);
  const h26l::byte* full_ref =
      backward ? refpic->Refbuf11_P.data() : refpic->Refbuf11[static_cast<std::size_t>(slot)].data();
  // (The SAD planes hold one index at a time; a fill made again gives the
  // same planes, the macroblock's neighbours being unchanged.)
  if (!search->search_setup_done[static_cast<std::size_t>(index)] || search->BlockSAD.held() != index)
    FillBlockSAD(ref, ref_map, mv, pred, full_ref, ranges.fill, backward, lambda != 0);
  if (search->known_costs.size() != search->search_setup_done.size())
    search->known_costs = std::vector<SubBlockCosts>(search->search_setup_done.size());
  SubBlockCosts& known = search->known_costs[static_cast<std::size_t>(index)];
  const bool eighth = inp->MVResolution == 1;
  known.claim(search->fill_id[static_cast<std::size_t>(index)], reference.data, img->pel_col, img->pel_row, eighth);

  h26l::byte source[16 * 16];
  for (int row = 0; row < 16; ++row)
    std::memcpy(source + row * 16, &pic->orig_luma[img->pel_row + row][img->pel_col], 16);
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

  const int lambda_qp = QpLambdaTable[img->qp];
  component_rates.prepare(lambda_qp);
  const TypeSearch t{index,
                     ranges.search,
                     ref_map,
                     mv,
                     pred,
                     searched,
                     h26l::MvFieldRef::ComponentMajor(mv),
                     h26l::MvPredictionAvailability(img->slice_numbers.data(), img->mb_col, img->mb_row, img->width / 16),
                     known,
                     eighth,
                     inp->UseHadamard != 0,
                     type == 1 && img->pic_type != kBPicture ? 2 * lambda_qp - 16 * lambda_qp : 2 * lambda_qp};
  switch (type) {
    case 1: return SearchBlocks<4, 4>(b, t, bound);
    case 2: return SearchBlocks<4, 2>(b, t, bound);
    case 3: return SearchBlocks<2, 4>(b, t, bound);
    case 4: return SearchBlocks<2, 2>(b, t, bound);
    case 5: return SearchBlocks<2, 1>(b, t, bound);
    case 6: return SearchBlocks<1, 2>(b, t, bound);
    default: return SearchBlocks<1, 1>(b, t, bound);
  }
}

}  // namespace

int BlockTypeMotionSearch(int ref, int type, h26l::Array2D<int>& ref_map, h26l::Array3D<int>& mv, h26l::MvArray& pred,
                          int direction, h26l::MvArray& searched, double lambda) {
  return SearchBlockType(ref, type, ref_map, mv, pred, direction, searched, lambda, kNoBound);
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
      // A type that cannot cost as little as the best so far (the later
      // one wins ties) stops as soon as that is certain; its partial
      // results are never used.
      const int extra = ref_cost * std::min(i, 1);
      const int cost = extra + SearchBlockType(i, t, ref_map, mv, pred, direction, searched, 0, best - extra);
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
  const int ref = MotionSearchAllModes(pic->ref_index_map, pic->block_mv, img->mv_pred, &img->mb_type, &img->blk_w,
                                       &img->blk_h, &img->mb_ref_slot, kSearchP, &inter_cost, img->searched_mv);
  if (intra_cost < inter_cost) {
    img->mb_type = img->imod + 8 * img->pic_type;
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) {
        pic->block_mv[0][img->blk_row + y][img->blk_col + x + 4] = 0;
        pic->block_mv[1][img->blk_row + y][img->blk_col + x + 4] = 0;
      }
  } else {
    img->mb_data[static_cast<std::size_t>(img->current_mb_nr)].intra_kind = 0;
    img->imod = kInterP;
    CopySearchedVectors(pic->block_mv, img->searched_mv, ref, img->mb_type);
  }
  return ref;
}

int ForwardMotionSearchB(int* cost) {
  const int ref =
      MotionSearchAllModes(pic->fwd_ref_index_map, pic->fwd_mv, img->fwd_mv_pred, &img->fwd_mode, &img->fwd_blk_w,
                           &img->fwd_blk_h, &img->fwd_ref_slot, kSearchForwardB, cost, img->searched_mv);
  CopySearchedVectors(pic->fwd_mv, img->searched_mv, ref, img->fwd_mode == 1 ? 1 : img->fwd_mode / 2);
  return ref;
}

int BackwardMotionSearchB(int* cost) {
  int unused_slot = 0;
  MotionSearchAllModes(pic->bwd_ref_index_map, pic->bwd_mv, img->bwd_mv_pred, &img->bwd_mode, &img->bwd_blk_w,
                       &img->bwd_blk_h, &unused_slot, kSearchBackwardB, cost, img->searched_mv);
  CopySearchedVectors(pic->bwd_mv, img->searched_mv, 0, img->bwd_mode == 2 ? 1 : (img->bwd_mode - 1) / 2);
  return 0;
}

}  // namespace enc
