// The motion vector prediction of both programs: the encoder codes each
// vector as its difference to this prediction, the decoder adds the
// difference back to the same prediction.
//
// Positions are in samples inside the current macroblock (x, y multiples of
// 4, w x h the block size); the macroblock's top-left 4x4 block is
// (blk_col, blk_row) of the picture. Reference maps are [row][column] per 4x4
// block, -1 for intra or none. The two programs hold their vector arrays in
// different layouts; MvFieldRef reads either without copying.
#pragma once

#include <concepts>

#include "common/memory.h"

namespace h26l {

// Which neighbouring macroblocks of the current one lie in the picture and
// in the same slice.
struct MbAvailability {
  bool left = false;
  bool up = false;
  bool up_left = false;
  bool up_right = false;
};

// From the slice of every macroblock of the picture: slice_of(n) is the slice
// of macroblock n (raster order, mbs_per_row macroblocks a row), the current
// macroblock's included. A program whose per-picture records mark the
// macroblocks not (yet) decoded in this picture passes those records, so that
// such a macroblock never counts as a neighbour.
template <class SliceOf>
  requires std::invocable<const SliceOf&, int>
MbAvailability MvPredictionAvailability(const SliceOf& slice_of, int mb_col, int mb_row, int mbs_per_row) {
  const int n = mb_row * mbs_per_row + mb_col;
  const int slice = slice_of(n);
  auto same_slice = [&](int other) { return slice_of(other) == slice; };
  MbAvailability a;
  a.left = mb_col > 0 && same_slice(n - 1);
  a.up = mb_row > 0 && same_slice(n - mbs_per_row);
  a.up_right = mb_row > 0 && mb_col < mbs_per_row - 1 && same_slice(n - mbs_per_row + 1);
  a.up_left = mb_row > 0 && mb_col > 0 && same_slice(n - mbs_per_row - 1);
  return a;
}

// The same from an array of slice numbers.
inline MbAvailability MvPredictionAvailability(const int* slice_numbers, int mb_col, int mb_row, int mbs_per_row) {
  return MvPredictionAvailability([slice_numbers](int n) { return slice_numbers[n]; }, mb_col, mb_row, mbs_per_row);
}

// A picture-wide array of vectors, one per 4x4 block, block column c stored
// at column index c + 4.
class MvFieldRef {
 public:
  // Laid out [component][row][column + 4] (the encoder's arrays).
  static MvFieldRef ComponentMajor(const Array3D<int>& a) { return MvFieldRef(a, true); }
  // Laid out [column + 4][row][component] (the decoder's arrays).
  static MvFieldRef ColumnMajor(const Array3D<int>& a) { return MvFieldRef(a, false); }

  // Component comp (0 x, 1 y) of the vector of 4x4 block (col, row).
  int at(int col, int row, int comp) const {
    return component_major_ ? (*array_)[comp][row][col + 4] : (*array_)[col + 4][row][comp];
  }

 private:
  MvFieldRef(const Array3D<int>& a, bool component_major) : array_(&a), component_major_(component_major) {}
  const Array3D<int>* array_;
  bool component_major_;
};

// Writes the prediction of the w x h block at (x, y) of the macroblock for
// reference number ref into pred[0] (x) and pred[1] (y).
void PredictMotionVector(int pred[2], const Array2D<int>& ref_map, const MvFieldRef& mv, int ref, int blk_col,
                         int blk_row, int x, int y, int w, int h, const MbAvailability& available);

}  // namespace h26l
