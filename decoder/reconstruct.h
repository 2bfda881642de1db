// Reconstruction of the macroblocks of I, P and SP pictures into recon_luma
// and recon_chroma.
#pragma once

#include "decoder/global.h"

namespace dec {

void DecodeSkippedMacroblock(ImageState* img, InputSettings* inp);
// 0, or 1 when intra 4x4 prediction met an illegal mode.
int ReconstructMacroblock(ImageState* img);

// The luma of an inter macroblock whose prediction pred_block holds: each
// 4x4 block with levels inverse-transformed onto its prediction, the others
// their prediction, into recon_luma.
void reconstruct_inter_luma(ImageState* img);
// The same for chroma component uv (prediction in pred_block(0..7, 0..7)).
void reconstruct_inter_chroma(ImageState* img, int uv);

}  // namespace dec
