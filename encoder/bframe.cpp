// B-picture macroblocks: the non-RD decision among intra, forward, backward,
// bidirectional and direct prediction, their costs, the prediction and
// residual coding and the reference maps. The motion elements are written
// by mb_syntax.cpp with the other macroblock elements.
#include "encoder/bframe.h"

#include <algorithm>

#include "common/bframe_prediction.h"
#include "encoder/buffers.h"
#include "encoder/distortion.h"
#include "encoder/global.h"
#include "encoder/macroblock.h"
#include "encoder/mode_decision.h"
#include "encoder/motion_refine.h"
#include "encoder/motion_search.h"

namespace enc {

namespace {

using h26l::MvFieldRef;

// Forward slot of a direct block whose co-located block has reference L (-1
// intra: the slot of reference 0).
int DirectForwardSlot(int colocated_ref) {
  return h26l::floor_mod(img->pic_number - (colocated_ref < 0 ? 0 : colocated_ref) - 1, img->ref_slot_count);
}

void ZeroMacroblockVectors(Array3D<int>& vectors) {
  for (int c = 0; c < 2; ++c)
    for (int j = 0; j < 4; ++j)
      for (int i = 0; i < 4; ++i) vectors[c][img->blk_row + j][img->blk_col + i + 4] = 0;
}

// Block type 1..7 of a forward or backward mode code (1 or 2t forward, 2 or
// 2t + 1 backward).
int ForwardType(int mode) { return mode == 1 ? 1 : mode / 2; }
int BackwardType(int mode) { return mode == 2 ? 1 : (mode - 1) / 2; }

// The bits of the vector differences of the blocks of a w x h block size
// against the predictions of reference ref and block type t.
int VectorBits(const Array3D<int>& mv, const h26l::MvArray& pred, int ref, int t, int w, int h) {
  int bits = 0;
  for (int y = 0; y < 16; y += h)
    for (int x = 0; x < 16; x += w) {
      const int* p = pred(x / 4, y / 4, ref, t);
      const int row = img->blk_row + y / 4, col = img->blk_col + x / 4 + 4;
      bits += MvCodeLength(Magnitude(mv[0][row][col] - p[0])) + MvCodeLength(Magnitude(mv[1][row][col] - p[1]));
    }
  return bits;
}

// Sum of SATD4x4 over the macroblock of source minus prediction.
int PredictionSATD(const h26l::MacroblockBlock& prediction) {
  int cost = 0;
  for (int by = 0; by < 16; by += 4)
    for (int bx = 0; bx < 16; bx += 4) {
      int diff[4][4];
      for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
          diff[i][j] = pic->orig_luma[img->pel_row + by + j][img->pel_col + bx + i] - prediction[bx + i][by + j];
      cost += SATD4x4(inp->UseHadamard, diff);
    }
  return cost;
}

h26l::ConstPlane FullPelPlane(const std::vector<byte>& samples) {
  return h26l::ConstPlane(samples.data(), img->width, img->width, img->height);
}

h26l::ConstPlane ChromaPlane(const Array3D<byte>& planes, int uv) {
  return h26l::ConstPlane(planes[uv].data(), planes[uv].cols(), img->chroma_width, img->chroma_height);
}

// The forward slot of each 4x4 block of the macroblock in class imod.
void ForwardSlots(int imod, int (&slots)[16]) {
  for (int k = 0; k < 16; ++k)
    slots[k] = imod == kDirect ? DirectForwardSlot(pic->ref_index_map[img->blk_row + k / 4][img->blk_col + k % 4])
                               : img->fwd_ref_slot;
}

}  // namespace

int BlockSizeCodeB(int width, int height) {
  if (width == 16) return height == 16 ? 0 : (height == 8 ? 1 : 6);
  if (width == 8) return height == 16 ? 2 : (height == 8 ? 3 : (height == 4 ? 4 : 6));
  return width == 4 && height == 8 ? 5 : 6;
}

h26l::BReferences LumaReferencesB(int imod) {
  h26l::BReferences refs;
  int slots[16];
  ForwardSlots(imod, slots);
  for (int k = 0; k < 16; ++k) refs.forward[k] = FullPelPlane(refpic->Refbuf11[static_cast<std::size_t>(slots[k])]);
  refs.backward = FullPelPlane(refpic->Refbuf11_P);
  return refs;
}

h26l::BReferences ChromaReferencesB(int imod, int uv) {
  h26l::BReferences refs;
  int slots[16];
  ForwardSlots(imod, slots);
  for (int k = 0; k < 16; ++k) refs.forward[k] = ChromaPlane(refpic->mcef[static_cast<std::size_t>(slots[k])], uv);
  refs.backward = ChromaPlane(refpic->mcef_P, uv);
  return refs;
}

h26l::BVectors VectorsB(int imod) {
  if (imod == kDirect)
    return {MvFieldRef::ComponentMajor(pic->direct_fwd_mv), MvFieldRef::ComponentMajor(pic->direct_bwd_mv)};
  return {MvFieldRef::ComponentMajor(pic->fwd_mv), MvFieldRef::ComponentMajor(pic->bwd_mv)};
}

void SetDirectModeVectors() {
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i) {
      const int row = img->blk_row + j, col = img->blk_col + i;
      const int colocated_ref = pic->ref_index_map[row][col];
      const int ref_tr = colocated_ref < 0 ? 0 : refpic->last_P_no[static_cast<std::size_t>(colocated_ref)];
      const h26l::DirectVectors d = h26l::direct_mode_vectors_at(
          colocated_ref, pic->block_mv[0][row][col + 4], pic->block_mv[1][row][col + 4], img->tr, seq->prev_p_tr, ref_tr);
      for (int c = 0; c < 2; ++c) {
        pic->direct_fwd_mv[c][row][col + 4] = d.fwd[c];
        pic->direct_bwd_mv[c][row][col + 4] = d.bwd[c];
      }
    }
}

int BidirPredictionCost(int ref) {
  const int lambda = QpLambdaTable[img->qp];
  int cost = 2 * lambda * std::min(ref, 1) +
             lambda * img->block_type_bits[BlockSizeCodeB(img->fwd_blk_w, img->fwd_blk_h)] +
             lambda * img->block_type_bits[BlockSizeCodeB(img->bwd_blk_w, img->bwd_blk_h)];
  cost += lambda * VectorBits(pic->fwd_mv, img->fwd_mv_pred, ref, ForwardType(img->fwd_mode), img->fwd_blk_w,
                              img->fwd_blk_h);
  cost += lambda * VectorBits(pic->bwd_mv, img->bwd_mv_pred, 0, BackwardType(img->bwd_mode), img->bwd_blk_w,
                              img->bwd_blk_h);
  h26l::MacroblockBlock prediction;
  h26l::predict_luma_b(kBidirect, LumaReferencesB(kBidirect), VectorsB(kBidirect), inp->MVResolution, img->blk_col,
                       img->blk_row, prediction);
  return cost + PredictionSATD(prediction);
}

int DirectModeCost() {
  SetDirectModeVectors();
  h26l::MacroblockBlock prediction;
  h26l::predict_luma_b(kDirect, LumaReferencesB(kDirect), VectorsB(kDirect), inp->MVResolution, img->blk_col,
                       img->blk_row, prediction);
  return -16 * QpLambdaTable[img->qp] + PredictionSATD(prediction);
}

void SelectMacroblockModeB(int intra_cost, int forward_cost, int backward_cost, int bidir_cost, int direct_cost) {
  MacroblockData& mb = CurrentMacroblock();
  auto cheapest = [](int c, int a, int b, int d, int e) { return c <= a && c <= b && c <= d && c <= e; };
  // The first class that is no dearer than every other, in this order.
  if (cheapest(direct_cost, intra_cost, forward_cost, backward_cost, bidir_cost)) {
    img->imod = kDirect;
    img->mb_type = 0;
  } else if (cheapest(backward_cost, intra_cost, forward_cost, bidir_cost, direct_cost)) {
    img->imod = kBackward;
    img->mb_type = img->bwd_mode;
  } else if (cheapest(forward_cost, intra_cost, backward_cost, bidir_cost, direct_cost)) {
    img->imod = kForward;
    img->mb_type = img->fwd_mode;
  } else if (cheapest(bidir_cost, intra_cost, forward_cost, backward_cost, direct_cost)) {
    img->imod = kBidirect;
    img->mb_type = 3;
  } else {
    img->mb_type = img->imod + 8 * img->pic_type;  // imod and intra_kind as the intra decision left them
  }
  if (!is_intra_class(img->imod)) mb.intra_kind = 0;
  // The vectors of the classes not chosen are zero.
  const bool forward = img->imod == kForward || img->imod == kBidirect;
  const bool backward = img->imod == kBackward || img->imod == kBidirect;
  if (img->imod != kDirect) {
    ZeroMacroblockVectors(pic->direct_fwd_mv);
    ZeroMacroblockVectors(pic->direct_bwd_mv);
  }
  if (!forward) ZeroMacroblockVectors(pic->fwd_mv);
  if (!backward) ZeroMacroblockVectors(pic->bwd_mv);
}

int DecideMacroblockModeB(int intra_cost) {
  int forward_cost = 0, backward_cost = 0;
  const int ref = ForwardMotionSearchB(&forward_cost);
  BackwardMotionSearchB(&backward_cost);
  // Without an enabled block type the searches find no vectors (their
  // costs stay at the start value): bidirectional prediction has none to
  // combine either.
  bool any_block_type = false;
  for (int t = 1; t <= 7; ++t) any_block_type = any_block_type || inp->block_size[t][0] != 0;
  const int bidir_cost = any_block_type ? BidirPredictionCost(ref) : forward_cost;
  const int direct_cost = DirectModeCost();
  SelectMacroblockModeB(intra_cost, forward_cost, backward_cost, bidir_cost, direct_cost);
  return ref;
}

void CodeLumaResidualB() {
  if (is_intra_class(img->imod)) return;  // intra macroblocks keep the luma of the intra decision
  h26l::predict_luma_b(img->imod, LumaReferencesB(img->imod), VectorsB(img->imod), inp->MVResolution, img->blk_col,
                       img->blk_row, img->pred_block);
  CodeInterLumaResidual();
}

void CodeChromaResidualB(int* cbpc) {
  CodeChromaResidualWith(cbpc, [](int uv) {
    h26l::predict_chroma_b(img->imod, ChromaReferencesB(img->imod, uv), VectorsB(img->imod), inp->MVResolution,
                           img->chroma_col, img->chroma_row, img->pred_block);
  });
}

void SetRefIndexMapsB() {
  const int ref_no = CurrentMacroblock().ref_no;
  int forward = -1, backward = -1;
  if (img->imod == kForward || img->imod == kBidirect) forward = ref_no;
  if (img->imod == kBackward || img->imod == kBidirect) backward = 0;
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i) {
      pic->fwd_ref_index_map[img->blk_row + j][img->blk_col + i] = forward;
      pic->bwd_ref_index_map[img->blk_row + j][img->blk_col + i] = backward;
    }
}

}  // namespace enc
