// The motion vector prediction the decoder adds to the vector differences it
// reads: the same vector the encoder predicted when it took the differences.
#pragma once

#include "common/memory.h"

namespace dec {

// Which neighbouring macroblocks lie in the picture and in the current slice.
struct MvNeighbours {
  bool left = false;
  bool up = false;
  bool up_left = false;
  bool up_right = false;
};

// Prediction of the block at (x, y) of size w x h (all in 4x4 blocks inside the
// macroblock whose top-left 4x4 block is (blk_col, blk_row)) for reference
// number ref and P block type block_type (1..7), over a reference map
// [row][column] and a vector array [column + 4][row][component].
void PredictMotionVector(int pred[2], const h26l::Array2D<int>& ref_map, const h26l::Array3D<int>& mv, int ref,
                         int blk_col, int blk_row, int x, int y, int w, int h, int block_type,
                         const MvNeighbours& neighbours);

}  // namespace dec
