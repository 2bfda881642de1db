// The encoder's block coding on the img record: the shared transform and
// quantisation kernels applied to the current macroblock's working arrays.
#pragma once

namespace enc {

// Rounding offset of the quantiser in the current picture type.
int QuantOffset();

// Codes the luma 4x4 block at pixel offset (x, y) of the macroblock (0, 4, 8,
// 12): diff_block(0..3, 0..3) holds its residual, pred_block(x.., y..) its
// prediction. Fills the block's level/run list in the slice's scan, adds its
// coefficient cost to *cost and writes the reconstruction to recon_luma.
// Returns 1 when any level is nonzero.
int code_luma4x4(int x, int y, int* cost);
// Codes the luma of an intra 16x16 macroblock predicted by mode; sets ac_flag.
void code_intra16x16_luma(int mode);
// Codes chroma component uv from diff_block / pred_block(0..7, 0..7); returns
// the chroma pattern value updated from cbp.
int code_chroma(int uv, int cbp);

}  // namespace enc
