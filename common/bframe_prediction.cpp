#include "common/bframe_prediction.h"

#include "common/motion_comp.h"

namespace h26l {

namespace {

// v * n / d truncating toward zero, in 64 bits: a vector read from a stream
// may be any int. The result wraps to int as the programs' arithmetic does.
int scale(int v, int n, int d) { return static_cast<int>(static_cast<std::int64_t>(v) * n / d); }

// Whether the w x h 4x4 blocks from (bx, by) of the macroblock share one
// vector and one reference.
bool one_motion(const ConstPlane (&refs)[16], const MvFieldRef& mv, int blk_col, int blk_row, int bx, int by, int w,
                int h) {
  const byte* first = refs[4 * by + bx].data;
  for (int j = by; j < by + h; ++j)
    for (int i = bx; i < bx + w; ++i)
      if (refs[4 * j + i].data != first) return false;
  return vectors_agree(mv, blk_col + bx, blk_row + by, w, h);
}

// One half of the luma prediction into out: each group of 4x4 blocks that
// shares a vector and a reference at once (the macroblock, its quarters,
// else its 4x4 blocks).
void predict_luma_half(const ConstPlane (&refs)[16], const MvFieldRef& mv, int mv_resolution, int blk_col,
                       int blk_row, MacroblockBlock& out) {
  auto predict = [&](int bx, int by, int side) {
    const int col = blk_col + bx;
    const int row = blk_row + by;
    predict_luma_partition(refs[4 * by + bx], mv_resolution, 4 * col, 4 * row, mv.at(col, row, 0), mv.at(col, row, 1),
                           4 * side, 4 * side, out, 4 * bx, 4 * by);
  };
  if (one_motion(refs, mv, blk_col, blk_row, 0, 0, 4, 4)) return predict(0, 0, 4);
  for (int by = 0; by < 4; by += 2)
    for (int bx = 0; bx < 4; bx += 2) {
      if (one_motion(refs, mv, blk_col, blk_row, bx, by, 2, 2)) {
        predict(bx, by, 2);
        continue;
      }
      for (int k = 0; k < 4; ++k) predict(bx + (k & 1), by + (k >> 1), 1);
    }
}

// The backward reference as a reference of every block.
void backward_of_every_block(const BReferences& refs, ConstPlane (&out)[16]) {
  for (ConstPlane& plane : out) plane = refs.backward;
}

void average_into(MacroblockBlock& out, const MacroblockBlock& other, int side) {
  for (int x = 0; x < side; ++x)
    for (int y = 0; y < side; ++y) out[x][y] = bidirectional_average(out[x][y], other[x][y]);
}

// Both halves of a prediction of side x side samples: predict(refs, mv, out)
// forms one half.
template <class PredictHalf>
void predict_b(int imod, const BReferences& refs, const BVectors& mv, int side, MacroblockBlock& out,
               PredictHalf&& predict_half) {
  ConstPlane backward[16];
  backward_of_every_block(refs, backward);
  if (!uses_forward(imod)) return predict_half(backward, mv.backward, out);
  predict_half(refs.forward, mv.forward, out);
  if (!uses_backward(imod)) return;
  MacroblockBlock second;
  predict_half(backward, mv.backward, second);
  average_into(out, second, side);
}

}  // namespace

DirectVectors direct_mode_vectors(int colocated_ref, int vx, int vy, int trb, int trd) {
  if (colocated_ref < 0 || trd == 0) return {{0, 0}, {0, 0}};
  return {{scale(vx, trb, trd), scale(vy, trb, trd)}, {scale(vx, trb - trd, trd), scale(vy, trb - trd, trd)}};
}

void predict_luma_b(int imod, const BReferences& refs, const BVectors& mv, int mv_resolution, int blk_col,
                    int blk_row, MacroblockBlock& out) {
  predict_b(imod, refs, mv, 16, out, [&](const ConstPlane(&planes)[16], const MvFieldRef& v, MacroblockBlock& o) {
    predict_luma_half(planes, v, mv_resolution, blk_col, blk_row, o);
  });
}

void predict_chroma_b(int imod, const BReferences& refs, const BVectors& mv, int mv_resolution, int chroma_col,
                      int chroma_row, MacroblockBlock& out) {
  predict_b(imod, refs, mv, 8, out, [&](const ConstPlane(&planes)[16], const MvFieldRef& v, MacroblockBlock& o) {
    predict_chroma_block(planes, mv_resolution, chroma_col, chroma_row, v, o);
  });
}

}  // namespace h26l
