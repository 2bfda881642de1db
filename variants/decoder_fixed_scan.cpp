// decoder-fixed-scan: reads no "DELTA THRESHOLD" element and takes the double
// scan for the luma of intra 4x4 macroblocks whose quantiser, after its delta,
// is below 24 -- the rule encoder-fixed-scan codes with.
#include "decoder/scan_hooks.h"

namespace dec {

void read_slice_scan_signal(ImageState*, InputSettings*) {}

bool luma_uses_double_scan(const ImageState* img) { return img->imod == kIntra4x4 && img->qp < 24; }

}  // namespace dec
