// Stand-in for B-picture macroblock decoding until it is built (the
// B-picture task replaces this file): B macroblocks carry no motion here and
// leave the picture's samples as they are.
#include "decoder/macroblock_b.h"

namespace dec {

void ResetMacroblockMotionB(ImageState*) {}
bool ReadMotionInfoB(ImageState*, InputSettings*) { return true; }
int ReconstructMacroblockB(ImageState*) { return 0; }

}  // namespace dec
