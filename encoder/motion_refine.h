// Complete motion searches on top of the integer search (motion_search.h):
// one block type for one reference with half-, quarter- and eighth-sample
// refinement, the search over every usable reference and enabled block type,
// the non-RD choice between inter and intra of a P macroblock and the forward
// and backward searches of B macroblocks.
#pragma once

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

// The 4x4 distortions of a macroblock measured so far (motion_refine.cpp).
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
