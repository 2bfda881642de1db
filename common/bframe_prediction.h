// The prediction of B-picture macroblocks, formed alike by both programs:
// the direct-mode vectors scaled from the co-located block of the backward
// reference, and the luma and chroma predictions of the four inter classes
// (forward, backward, both averaged, direct).
//
// A B macroblock predicts each 4x4 block from a forward reference at its
// forward vector, from the backward reference (the next I, P or SP picture
// in display order) at its backward vector, or from both, averaged. The
// forward and bidirectional classes take the macroblock's forward and
// backward vectors; direct takes the scaled vectors, and its forward
// reference may differ from block to block (the reference of the co-located
// block).
#pragma once

#include <cstdint>

#include "common/coding_modes.h"
#include "common/interpolation.h"
#include "common/mv_predict.h"
#include "common/transform.h"

namespace h26l {

// a mod m in 0..m-1 for any a (m > 0): the slot arithmetic of references.
constexpr int floor_mod(int a, int m) {
  const int r = a % m;
  return r < 0 ? r + m : r;
}

// The distance a - b of two temporal references taken modulo 256 (0..255),
// as the picture headers carry them.
constexpr int temporal_distance(int a, int b) { return floor_mod(a - b, 256); }

struct DirectVectors {
  int fwd[2];
  int bwd[2];
};

// The direct-mode vectors of a block whose co-located block in the backward
// reference has the vector (vx, vy) and the reference number colocated_ref
// (-1: intra, and both vectors are zero). trb is the distance of the B
// picture from the co-located block's reference, trd that of the backward
// reference; per component fwd = v trb / trd and bwd = v (trb - trd) / trd,
// truncating toward zero. A trd of 0, which no valid stream holds, gives
// zero vectors too.
DirectVectors direct_mode_vectors(int colocated_ref, int vx, int vy, int trb, int trd);

// The same from the temporal references: tr of the B picture, backward_tr of
// its backward reference and colocated_ref_tr of the co-located block's
// reference (not read for an intra co-located block), the distances taken
// modulo 256.
inline DirectVectors direct_mode_vectors_at(int colocated_ref, int vx, int vy, int tr, int backward_tr,
                                            int colocated_ref_tr) {
  if (colocated_ref < 0) return {{0, 0}, {0, 0}};
  return direct_mode_vectors(colocated_ref, vx, vy, temporal_distance(tr, colocated_ref_tr),
                             temporal_distance(backward_tr, colocated_ref_tr));
}

// The bidirectional average of a forward and a backward sample.
constexpr int bidirectional_average(int f, int b) { return (f + b + 1) >> 1; }

// Which halves a prediction class uses.
constexpr bool uses_forward(int imod) { return imod == kForward || imod == kBidirect || imod == kDirect; }
constexpr bool uses_backward(int imod) { return imod == kBackward || imod == kBidirect || imod == kDirect; }

// The references of one B macroblock's prediction, for one kind of plane
// (luma, or one chroma component): the forward reference of each of its
// 4x4 luma blocks (raster order, 4 row + column) and the backward reference.
struct BReferences {
  ConstPlane forward[16];
  ConstPlane backward;
};

// The vectors of one B macroblock's prediction: those of the forward and of
// the backward half (for direct, the scaled vectors), picture-wide arrays.
struct BVectors {
  MvFieldRef forward;
  MvFieldRef backward;
};

// The luma prediction of the macroblock whose top-left 4x4 block is
// (blk_col, blk_row) in prediction class imod (kForward .. kDirect) into
// out[x][y]; vectors in quarter samples with mv_resolution 0, eighth samples
// with 1.
void predict_luma_b(int imod, const BReferences& refs, const BVectors& mv, int mv_resolution, int blk_col,
                    int blk_row, MacroblockBlock& out);

// The chroma prediction of one component of the same macroblock into
// out(0..7, 0..7): each 2x2 group of chroma samples from the references and
// vectors of the luma 4x4 block that covers it.
void predict_chroma_b(int imod, const BReferences& refs, const BVectors& mv, int mv_resolution, int chroma_col,
                      int chroma_row, MacroblockBlock& out);

}  // namespace h26l
