// Stand-in for B-picture macroblock decoding until it is built (the
// B-picture task replaces this file): B macroblocks carry no motion here;
// intra macroblocks of B pictures are rebuilt like those of every other
// picture type, the others leave the picture's samples as they are.
#include "decoder/macroblock_b.h"

#include "decoder/macroblock.h"
#include "decoder/reconstruct.h"

namespace dec {

void ResetMacroblockMotionB(ImageState* img) { ResetMacroblockMotion(img); }
bool ReadMotionInfoB(ImageState*, InputSettings*) { return true; }
int ReconstructMacroblockB(ImageState* img) {
  return is_intra_class(img->imod) ? ReconstructMacroblock(img) : 0;
}

}  // namespace dec
