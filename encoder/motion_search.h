// The integer motion search: the spiral of window positions, the 4x4 SADs of
// every window position computed once per macroblock and reference, the
// exhaustive search of each block type over them and the rate cost of a
// vector. The sub-sample refinement and the macroblock decisions built on it
// are in motion_refine.h.
//
// Vectors are in vector units (quarter samples with MVResolution 0, eighth
// samples with 1) unless said otherwise; u = 4 or 8 units per sample.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/memory.h"
#include "encoder/motion_refine.h"

namespace enc {

// ---------------------------------------------------------------------------
// Spiral order of the window positions: entry 0 is (0, 0), then ring k = 1..40
// (the pairs (x, -k), (x, +k) for x = -k+1..k-1, then (-k, y), (+k, y) for
// y = -k..k), so that the first (2r+1)^2 entries are the square of radius r.

inline constexpr int kSpiralRadius = 40;
inline constexpr int kSpiralSize = (2 * kSpiralRadius + 1) * (2 * kSpiralRadius + 1);  // 6561

extern int SearchOrderX[kSpiralSize];
extern int SearchOrderY[kSpiralSize];

// Fills SearchOrderX, SearchOrderY (and the inverse used to find the zero
// vector).
void InitSpiralSearch();
// Spiral index of the offset (dx, dy), |dx|, |dy| <= 40.
int SpiralIndexOf(int dx, int dy);

// ---------------------------------------------------------------------------
// Vector rate.

// Bits of a vector-difference component of magnitude d >= 0: 1 for 0, else
// 2*floor(log2 d) + 3, for any magnitude (the table in img stops at 511).
inline int MvCodeLength(unsigned d) { return d == 0 ? 1 : 2 * static_cast<int>(std::bit_width(d)) + 1; }

inline unsigned Magnitude(int v) { return v < 0 ? 0u - static_cast<unsigned>(v) : static_cast<unsigned>(v); }

// Non-RD rate of the vector (vx, vy) given in units of a/b vector units
// against the prediction (px, py): QpLambdaTable[qp] times the bits of both
// differences, less 16 lambda for the zero 16x16 vector outside B pictures.
// Callers pass (1, u) for full samples, (4, u) for quarter samples and (8, 8)
// for eighth samples.
int MotionVectorCost(int a, int b, int type, int qp, int px, int py, int vx, int vy);

// RD rate: lambda times the bits of the differences (vx * 2^shift - px,
// vy * 2^shift - py), truncated to int.
int MotionVectorCostLambda(int shift, double lambda, int px, int py, int vx, int vy);

// ---------------------------------------------------------------------------
// Search state, one entry per reference index 0..ref_slot_count (the last
// serves the backward reference of B pictures).

// SADs per [index][block type 1..7][4x4 block 0..15][spiral position]: one
// contiguous run of positions per block, so that a block type's search is a
// scan of one array. Positions (2R+1)^2 for windows of radius R; with them
// the scratch copy of a window that reaches outside the picture.
// Entries a row of the raster-order SADs of a window of `side` x `side`
// positions: side rounded up to 16 (what the window kernels write).
constexpr int RasterPitch(int side) { return (side + 15) / 16 * 16; }
// Bytes the window kernels may read past a window's last row.
inline constexpr int kWindowSlack = 32;

class BlockSadTable {
 public:
  void allocate(int indices, int range);
  void release();
  int* at(int index, int type, int block) {
    return data_.data() + ((static_cast<std::size_t>(index) * 7 + static_cast<std::size_t>(type - 1)) * 16 +
                           static_cast<std::size_t>(block)) *
                              static_cast<std::size_t>(positions_);
  }
  int positions() const { return positions_; }
  int indices() const { return indices_; }
  // (2R+16) x (2R+16) samples and kWindowSlack more.
  h26l::byte* window() { return window_.data(); }
  // The 4x4 SADs of one fill in raster order: 16 planes of 2R+1 rows of
  // RasterPitch(2R+1) entries.
  std::uint16_t* raster() { return raster_.data(); }
  // For each spiral index of a window of radius `range`, its entry in a
  // raster plane.
  const std::vector<int>& spiral_to_raster(int range);

 private:
  std::vector<int> data_;
  std::vector<h26l::byte> window_;
  std::vector<std::uint16_t> raster_;
  std::vector<int> spiral_to_raster_;
  int mapped_range_ = -1;
  int positions_ = 0;
  int indices_ = 0;
};

extern BlockSadTable BlockSAD;
extern std::vector<int> search_setup_done;  // BlockSAD of the index is valid for the macroblock
extern std::vector<int> search_center_x;    // absolute full-sample window centre
extern std::vector<int> search_center_y;
extern std::vector<int> pos_00;  // spiral index of the zero vector (non-RD)
extern std::vector<unsigned> fill_id;  // changes with every fill of the index

// Allocates the state above for windows of radius search_range.
void InitializeFastFullIntegerSearch(int search_range);
void FreeFastFullIntegerSearch();
// Invalidates BlockSAD of every index; run at the start of every macroblock.
void ResetSearchSetupDone();

// The ranges of one block type's search and of the BlockSAD fill it needs,
// by RestrictSearchRange.
struct SearchRanges {
  int search;
  int fill;
};
SearchRanges SearchRangesOf(int ref, int type);

// Prediction of the w x h block at (x, y) (samples) of the current
// macroblock for reference ref, over a reference map and a vector array laid
// out [component][row][column + 4]; neighbours count when they are in the
// current slice.
void PredictMotionVector(int pred[2], const h26l::Array2D<int>& ref_map, const h26l::Array3D<int>& mv, int ref, int x,
                         int y, int w, int h);

// Fills BlockSAD of the current macroblock for one reference: the 16x16
// prediction goes to pred(0, 0, ref, 1), the window of radius range is
// centred on it (clamped to +-range around the macroblock without RD), and
// the 4x4 SADs of every window position against `full_ref` (W*H samples) are
// computed and summed into the larger block types.
void FillBlockSAD(int ref, const h26l::Array2D<int>& ref_map, const h26l::Array3D<int>& mv, h26l::MvArray& pred,
                  const h26l::byte* full_ref, int range, bool backward, bool rd);

// The SADs of block types 1..6 of BlockSAD index `index` from those of type
// 7, for the first `positions` spiral positions.
void AccumulateBlockSAD(int index, int positions);

// Best full-sample vector (relative to the block) of the block of type
// `type` at (bx, by) over the first (2 range + 1)^2 positions of BlockSAD
// index `index`; resolution 1 quarter, 2 eighth; lambda 0 for the non-RD
// cost. Returns the cost.
int FastFullIntegerBlockSearch(int resolution, int pred_x, int pred_y, int range, int index, int type, int bx, int by,
                               int* mv_x, int* mv_y, double lambda);

}  // namespace enc
