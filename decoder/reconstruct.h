// Reconstruction of the macroblocks of I, P and SP pictures into recon_luma
// and recon_chroma.
#pragma once

#include "decoder/global.h"

namespace dec {

void DecodeSkippedMacroblock(ImageState* img, InputSettings* inp);
// 0, or 1 when intra 4x4 prediction met an illegal mode.
int ReconstructMacroblock(ImageState* img);

}  // namespace dec
