// The B-picture steps of macroblock decoding: motion set-up, motion reading
// and reconstruction of B macroblocks.
#pragma once

#include "decoder/global.h"

namespace dec {

// Motion set-up of a B macroblock (in place of ResetMacroblockMotion).
void ResetMacroblockMotionB(ImageState* img);
// Block types, references and vector differences of a B macroblock; false
// when a value is out of range (reported on standard output).
bool ReadMotionInfoB(ImageState* img, InputSettings* inp);
// 0, or 1 when intra 4x4 prediction met an illegal mode.
int ReconstructMacroblockB(ImageState* img);

}  // namespace dec
