// The steps of the picture concealment (erc.h declares its two entry points):
// the neighbours of a block, the spatial interpolation of the intra
// concealment, and the co-located copy and borrowed-vector trials of the
// inter concealment.
#pragma once

#include <array>

#include "decoder/erc.h"

namespace dec {

// The conditions of a block's usable neighbours, 0 where not usable:
// entries 0-3 the diagonal ones (upper-right, upper-left, lower-left,
// lower-right), 4 upper, 5 left, 6 lower, 7 right.
using NeighbourConditions = std::array<int, 8>;
inline constexpr int kUpper = 4, kLeft = 5, kLower = 6, kRight = 7;

// The trial prediction of one macroblock: luma 16x16 row by row, then U and
// V 8x8.
using MacroblockPrediction = std::array<byte, 384>;

// Fills `neighbours` for the block at (row, column) of a condition array of
// `rows` x `columns` blocks whose regions span `step` blocks: the neighbours
// whose condition is Concealed or Received. Without corners (edge_only) the
// diagonal entries stay 0. Returns how many it found.
int ercCollectNeighbours(NeighbourConditions& neighbours, int row, int column, const int* condition, int rows,
                         int columns, int step, bool edge_only);

// The column-by-column run walk of the intra concealment over one component
// (0 luma, 1 U, 2 V) of `blocks_per_row` x `block_rows` blocks.
void ercConcealBlocks(int blocks_per_row, int block_rows, int component, ConcealmentFrame* frame, int width,
                      int* condition);

// Fills the region of `region_blocks` x `region_blocks` 8x8 blocks at block
// (row, column) of a plane `plane_width` samples wide from its usable edge
// neighbours, weighted by distance (127 without any).
void ercInterpolateBlock(byte* plane, int row, int column, const NeighbourConditions& neighbours, int plane_width,
                         int region_blocks);

// Conceals macroblock mb by the samples the picture holds there (those of
// the previously decoded picture).
void ercConcealByCopyColocated(ConcealmentFrame* frame, int mb, ConcealmentObject* objects, int width);
// Conceals macroblock mb by the vector of a neighbour, or the zero vector,
// whose prediction best matches the samples around it.
void ercConcealByTrialVectors(ConcealmentFrame* frame, MacroblockPrediction& predMB, int mb, ConcealmentObject* objects,
                              const NeighbourConditions& neighbours, int width, int height, int* yCondition);

// Motion-compensates the macroblock at luma sample (x, y) with the vector
// (vector[0], vector[1]) from reference slot vector[2].
void ercBuildPrediction(const ImageState* img, const int vector[3], int x, int y, MacroblockPrediction& predMB);
// Writes the prediction into the macroblock whose upper-left 8x8 block has
// index block8 (in the luma condition array).
void ercWritePrediction(int block8, const MacroblockPrediction& predMB, ConcealmentFrame* frame, int width);
// The mean absolute difference of the prediction's edges and the picture
// samples just outside them, over the received sides (the concealed ones
// when none is received); 0 without a usable side.
int ercBoundaryDistortion(const NeighbourConditions& neighbours, int block8, const MacroblockPrediction& predMB,
                          const byte* luma, int width);

}  // namespace dec
