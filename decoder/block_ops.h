// The decoder's sample-level building blocks over the shared kernels: intra
// prediction of the current macroblock from the picture being decoded, the
// inverse transforms of its coefficient blocks, and the SP-picture
// requantisation of a prediction at the SP quantiser (common/transform.h) on
// the image state's work arrays.
#pragma once

#include "decoder/global.h"

namespace dec {

// The 4x4 luma block at (pel_col + ioff, pel_row + joff), 4x4-block position
// (block_x, block_y) in the picture, in the mode its intra_mode_map entry holds,
// into pred_block. 0, or 1 (with the message) for a mode outside 0..5.
int predict_intra4x4(ImageState* img, int ioff, int joff, int block_x, int block_y);

// The current macroblock in intra 16x16 mode 0..3 into pred_block. 0, or 1
// (with the message) for another mode.
int predict_intra16x16(ImageState* img, int mode);

// Inverse transform of coef[bcol][brow] plus pred_block(ioff + x, joff + y)
// into recon4x4.
void inverse_transform4x4(ImageState* img, int ioff, int joff, int bcol, int brow);

// The sixteen intra 16x16 DC levels in coef[bx][by][0][0] become dequantised
// DC coefficients (at the image's quantiser).
void inverse_transform_luma_dc(ImageState* img);

// SP inter luma block: prediction pred_block(ioff.., joff..) plus the residual
// of coef[bcol][brow], requantised at qp_sp, into recon4x4.
void reconstruct_luma4x4_sp(ImageState* img, int ioff, int joff, int bcol, int brow);

// SP copy of the luma 4x4 block at (ioff, joff): the prediction alone,
// requantised at qp_sp, written into recon_luma.
void copy_luma4x4_sp(ImageState* img, int ioff, int joff);

// SP requantisation of one chroma component (c0 0 for U, 2 for V: its first
// block column in coef) against its prediction in pred_block(0..7, 0..7),
// which is cleared: the component's coef blocks then hold the requantised
// picture and inverse-transform without prediction.
void requant_chroma_sp(ImageState* img, int c0);

}  // namespace dec
