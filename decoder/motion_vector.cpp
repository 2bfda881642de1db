/*
 * Predicts a block's motion vector from the blocks to its left, above and above right, with above
 * left standing in when above right is unavailable. Availability is settled first, then candidates
 * are read, and a reference match, a shape rule or the median picks the result. Only pred is
 * written, so neighbouring entries of ref_map and mv must be filled in before the call.
 */
#include "decoder/motion_vector.h"

#include <algorithm>

namespace dec {

namespace {

struct Candidate {
  // An unavailable neighbour keeps -1, which matches no non-negative reference, and still enters
  // the median as a zero vector.
  int ref = -1;
  int mv[2] = {0, 0};
};

Candidate block_at(const h26l::Array2D<int>& ref_map, const h26l::Array3D<int>& mv, int col, int row) {
  Candidate c;
  c.ref = ref_map[row][col];
  // The vector array is indexed column first and shifted by 4, unlike ref_map: column 0 is stored
  // at index 4.
  c.mv[0] = mv[col + 4][row][0];
  c.mv[1] = mv[col + 4][row][1];
  return c;
}

// Median of three without overflow: the middle value.
int median(int a, int b, int c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); }

}  // namespace

void PredictMotionVector(int pred[2], const h26l::Array2D<int>& ref_map, const h26l::Array3D<int>& mv, int ref,
                         int blk_col, int blk_row, int x, int y, int w, int h, int block_type,
                         const MvNeighbours& nb) {
  const bool a_available = x > 0 || nb.left;
  const bool b_available = y > 0 || nb.up;
  bool c_available;
  // Below the top row, a block touching the right edge would look into the next macroblock: x = 2,
  // w = 2 gives 4, so above left is tried.
  if (y > 0)
    c_available = x + w < 4;
  else
    c_available = x + w < 4 ? nb.up : nb.up_right;
  bool d_available;
  if (x > 0)
    d_available = y > 0 || nb.up;
  else
    d_available = y > 0 ? nb.left : nb.up_left;

  const int bx = blk_col + x;
  const int by = blk_row + y;
  Candidate a, b, c;
  if (a_available) a = block_at(ref_map, mv, bx - 1, by);
  if (b_available) b = block_at(ref_map, mv, bx, by - 1);
  if (c_available)
    c = block_at(ref_map, mv, bx + w, by - 1);
  else if (d_available)
    c = block_at(ref_map, mv, bx - 1, by - 1);

  auto take = [&](const Candidate& from) {
    pred[0] = from.mv[0];
    pred[1] = from.mv[1];
  };
  const int matches = (a.ref == ref) + (b.ref == ref) + (c.ref == ref);
  if (matches == 1) {
    take(a.ref == ref ? a : (b.ref == ref ? b : c));
    return;
  }
  // Reached with zero, two or three matches; shapes without a preferred neighbour go on to the
  // median.
  switch (block_type) {
    case 2:  // 16x8
      if (y == 0 && b.ref == ref) return take(b);
      if (y != 0 && a.ref == ref) return take(a);
      break;
    case 3:  // 8x16
      if (x == 0 && a.ref == ref) return take(a);
      if (x != 0 && c.ref == ref) return take(c);
      break;
    case 5:  // 8x4
      if (x == 2) return take(a);
      break;
    case 6:  // 4x8
      if (y == 2) return take(b);
      break;
    default:
      break;
  }
  // With only the left block present, a median with two zero vectors would turn 5 into 0.
  if (!b_available && !c_available && !d_available) return take(a);
  for (int k = 0; k < 2; ++k) pred[k] = median(a.mv[k], b.mv[k], c.mv[k]);
}

}  // namespace dec
