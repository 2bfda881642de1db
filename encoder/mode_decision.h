// Mode decision and residual coding of the current macroblock without
// rate-distortion optimisation.
#pragma once

#include <functional>

namespace enc {

// Decides the current macroblock's mode and codes its residual and
// reconstruction (the RD decision of rdopt.h when RDOptimization is on).
void EncodeMacroblock();

// Codes the luma as intra (4x4 or 16x16, whichever is cheaper); *mode16
// receives the best intra 16x16 mode. Returns the cost of the intra coding.
int IntraMacroblockDecision(int* mode16);
// Best intra 16x16 mode of the predictions in img->intra16x16_pred into
// *mode; returns its cost.
int ChooseIntra16x16Mode(int* mode);
// Inter luma of an I/P/SP macroblock from block_mv and mb_ref_slot.
void CodeLumaResidualP();
// The residual coding of inter luma whose prediction pred_block holds: cbp
// luma bits and coded_blocks, 8x8 blocks and whole luma dropped when their
// coefficients cost too little (their reconstruction is the prediction).
void CodeInterLumaResidual();
// Chroma of U then V; *cbpc receives the chroma pattern value (0, 1, 2),
// cbp grows by 16 times it.
void CodeChromaResidual(int* cbpc);
// The same with the inter prediction of component uv into pred_block(0..7,
// 0..7) made by predict_inter (intra macroblocks use the DC prediction).
void CodeChromaResidualWith(int* cbpc, const std::function<void(int uv)>& predict_inter);
// Whether the current inter macroblock of an I/P/SP picture, of block type
// block_type, is coded as a copy (type 0): one 16x16 block at the zero
// vector of reference 0 (ref_no) without coefficients (cbp, chroma
// included).
bool CodedAsCopy(int block_type);
// The macroblock's 16 entries of ref_index_map.
void SetRefIndexMapP();

}  // namespace enc
