// Complete motion searches on top of the integer search (motion_search.h):
// one block type for one reference with half-, quarter- and eighth-sample
// refinement, the search over every usable reference and enabled block type,
// the non-RD choice between inter and intra of a P macroblock and the forward
// and backward searches of B macroblocks.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "common/interpolation.h"
#include "common/memory.h"

namespace enc {

// What a search predicts: a P macroblock, or the forward or backward half of
// a B macroblock (the backward reference is the next-P store).
enum SearchDirection { kSearchP = 0, kSearchForwardB = 1, kSearchBackwardB = 2 };

// Searches every block of type `type` (1..7) of the current macroblock for
// reference number ref: sets the macroblock's 16 entries of ref_map to ref,
// predicts each block's vector into pred(x/4, y/4, ref, type), searches it
// and leaves the vector found in `searched` and in `mv` (laid out
// [component][row][column + 4]). lambda 0 uses the non-RD costs. Returns the
// sum of the blocks' costs.
int BlockTypeMotionSearch(int ref, int type, h26l::Array2D<int>& ref_map, h26l::Array3D<int>& mv, h26l::MvArray& pred,
                          int direction, h26l::MvArray& searched, double lambda);

// Slot of reference number ref of the current picture:
// (pic_number - ref - 1) mod ref_slot_count.
int ReferenceSlotOf(int ref);

// The macroblock's 16 vectors of `mv` from searched(x, y, ref, type).
void CopySearchedVectors(h26l::Array3D<int>& mv, const h26l::MvArray& searched, int ref, int type);

// The macroblock-type code of block type `type` (1..7) predicted in
// `direction`: P the type, B forward 1 or 2 type, B backward 2 or
// 2 type + 1.
int ModeCode(int type, int direction);

class SubBlockCosts;

// One block during its search: position and size in the macroblock
// (samples), its source samples, what it predicts from and where its vector
// goes.
struct BlockSearch {
  int x, y, w, h;
  int type, ref;
  int pred[2];                 // vector prediction, vector units
  double lambda;               // 0: non-RD costs
  int res;                     // 1 quarter-sample vectors, 2 eighth-sample vectors
  h26l::ConstPlane reference;  // upsampled luma of the reference
  const h26l::byte* source;    // w x h source samples, 16 a row
  // The 4x4 distortions already measured for this macroblock and reference,
  // selected for this block (nullptr: every candidate is measured).
  SubBlockCosts* known = nullptr;
};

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
  // Selects the group of the integer vector (vx, vy), making it when
  // missing.
  void select(int vx, int vy) {
    if (!group_ || group_->vx != vx || group_->vy != vy) select_group(vx, vy);
  }
  // Selects the 4x4 blocks of block b (for stage_cells, sums_at, store_at).
  void select_blocks(const BlockSearch& b);
  // The cells of the candidates of a stage around the vector (ex, ey), step
  // eighth samples apart (all in eighth samples): the centre's cell and the
  // cells from one candidate to the next; false when not all nine lie in the
  // selected group.
  bool stage_cells(int ex, int ey, int step, int* centre, int* step_cells) const;
  // The cell of the candidate at spiral offset (ox, oy) of a stage.
  int candidate_cell(int centre, int step_cells, int ox, int oy) const {
    return centre + step_cells * (oy * side_ + ox);
  }
  // The selected blocks' distortions at cells[first..8] to sums[]; returns
  // the bits k of the cells where all of them are known.
  unsigned sums_at(const int* cells, int first, int* sums) const {
    return sums_of_(group_->cells, first_block_, blocks_, cells, first, sums);
  }
  // A cell of a group is kCellSize entries: for each row r of 4x4 blocks of
  // the macroblock eight entries from 8 r, the values of its four 4x4 blocks,
  // then the sums of the first two, of the last two and of all four, and 0;
  // then (at kKnown) the bits of the 4x4 blocks whose values are known, by
  // raster index in the macroblock. A value stands in one place only, so
  // that a candidate's values lie together.
  static constexpr int kCellSize = 34;
  static constexpr int kKnown = 32;
  // The cells of the selected group.
  std::uint16_t* cells() { return group_->cells; }
  // For each row r of 4x4 blocks of the macroblock, the cells of the
  // vectors within 3 quarter samples of 4V whose eight entries of row r are
  // all set: bit (qy + 3) * 7 + qx + 3 for the vector 4V + (qx, qy).
  std::uint64_t* strips() { return group_->strips; }
  // Keeps the selected blocks' values at a cell, given in raster order of
  // the block's 4x4 blocks.
  void store_at(int cell, const std::uint16_t* values) {
    std::uint16_t* c = group_->cells + kCellSize * cell;
    std::uint16_t* v = c + 8 * (first_block_ / 4) + first_block_ % 4;
    // (Copies of fixed length: a row is 1, 2 or 4 values.)
    for (int r = 0; r < rows_; ++r, v += 8, values += columns_) {
      if (columns_ == 4)
        std::memcpy(v, values, 4 * sizeof *v);
      else if (columns_ == 2)
        std::memcpy(v, values, 2 * sizeof *v);
      else
        v[0] = values[0];
    }
    c[kKnown] = static_cast<std::uint16_t>(c[kKnown] | blocks_);
  }

 private:
  void select_group(int vx, int vy);
  static constexpr int kGroups = 16;
  // The cells of a group lie in storage_, one after another.
  struct Group {
    int vx, vy;
    std::uint16_t* cells;
    std::uint64_t strips[4];
  };
  Group groups_[kGroups] = {};
  std::vector<std::uint16_t> storage_;
  int count_ = 0;
  int next_ = 0;  // the group to reuse when all are taken
  // The selected block: its group, its 4x4 blocks (as bits and in raster
  // order).
  Group* group_ = nullptr;
  std::uint16_t blocks_ = 0;
  int columns_ = 0, rows_ = 0;  // of 4x4 blocks
  int first_block_ = 0;         // raster index of the block's first 4x4 block
  // sums_at for the block's shape.
  unsigned (*sums_of_)(const std::uint16_t* group, int first_block, std::uint16_t blocks, const int* cells, int first,
                       int* sums) = nullptr;
  // Vectors of the square: quarter samples (every second eighth) or eighth
  // samples.
  int shift_ = 1;
  int side_ = 7;
  unsigned owner_ = 0;
  const h26l::byte* reference_ = nullptr;
  int pel_col_ = -1, pel_row_ = -1;
};

// The best candidate of a refinement stage: the vector in the stage's units
// (quarter samples, or eighth samples at the eighth stage), its cost, and
// whether any candidate of the stages so far replaced the start.
struct StageBest {
  int mv_x, mv_y;
  int cost;
  bool found;
};

// Half stage around the quarter-sample centre (cx, cy) = 4 x the integer
// vector, from a start cost of 999999; candidates two quarter samples apart.
StageBest HalfPelRefine(const BlockSearch& block, int cx, int cy);
// Quarter stage: the eight quarter-sample neighbours of the half-stage best.
StageBest QuarterPelRefine(const BlockSearch& block, const StageBest& half);
// Eighth stage: the eight eighth-sample neighbours of twice the quarter-stage
// best (eighth-sample vectors only).
StageBest EighthPelRefine(const BlockSearch& block, const StageBest& quarter);

// Searches every usable reference (below NumberRefereceFrames or equal to
// AdditionalReferenceFrame; backward: reference 0 only) and every enabled
// block type with the non-RD costs, later candidates winning ties; fills the
// mode code (P: the block type; B forward 1 or 2t; B backward 2 or 2t+1),
// the block size and the reference slot of the best. Returns its reference
// number; its cost goes to *best_cost (999999 when nothing was searched).
int MotionSearchAllModes(h26l::Array2D<int>& ref_map, h26l::Array3D<int>& mv, h26l::MvArray& pred, int* mode,
                         int* blk_w, int* blk_h, int* ref_slot, int direction, int* best_cost, h26l::MvArray& searched);

// Non-RD choice between the best inter mode of a P or SP macroblock and the
// intra coding already tried (intra_cost); returns the reference number of
// the inter mode (the caller stores it as ref_no) and sets the macroblock up
// as inter or intra. Intra wins only when strictly cheaper.
int DecideInterOrIntraP(int intra_cost);

// Forward search of a B macroblock: the best forward reference number; its
// cost to *cost, its vectors into fwd_mv.
int ForwardMotionSearchB(int* cost);
// Backward search of a B macroblock from the next P picture: returns 0; the
// cost to *cost, the vectors into bwd_mv.
int BackwardMotionSearchB(int* cost);

}  // namespace enc
