// The main decoder's scan decisions: plain UVLC files carry a "DELTA
// THRESHOLD" value after each slice header, every other slice counts as 0; a
// slice uses the double scan when its quantiser is below that value plus 24.
#include <cstdio>

#include "common/uvlc_decode.h"
#include "decoder/bitstream.h"
#include "decoder/scan_hooks.h"

namespace dec {

void read_slice_scan_signal(ImageState* img, InputSettings* inp) {
  Slice* slice = img->currSlice.get();
  int delta_threshold = 0;
  if (inp->file_format == 0 && inp->SymbolMode == 0) {
    SyntaxElement se;
    se.se_type = h26l::SE_DELTA_THRESHOLD;  // read from partition 0 directly
    std::snprintf(se.trace, sizeof se.trace, "DELTA THRESHOLD");
    se.uvlc_map = h26l::UnmapSignedValue;
    // A slice that ends before the codeword leaves the value 0.
    ReadElementUVLC(&se, img, inp, &slice->partitions[0]);
    delta_threshold = se.value_a;
  }
  slice->double_scan = img->qp < delta_threshold + 24 ? 1 : 0;
}

// The slice's scan applies to the luma 4x4 blocks the encoder codes with it:
// those of every macroblock kind but intra 16x16 (whose blocks carry AC only)
// and the inter macroblocks of SP pictures (always the single scan).
bool luma_uses_double_scan(const ImageState* img) {
  if (img->currSlice->double_scan == 0 || img->imod == kIntra16x16) return false;
  return !(is_sp_picture(img->pic_type) && img->imod != kIntra4x4);
}

}  // namespace dec
