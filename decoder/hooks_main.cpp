// The main decoder's scan decisions: plain UVLC files carry a "DELTA
// THRESHOLD" value after each slice header; intra 4x4 macroblocks use the
// double scan when the slice quantiser is below that value plus 24.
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
    ReadElementUVLC(&se, img, inp, &slice->partitions[0]);
    delta_threshold = se.value_a;
  }
  slice->double_scan = img->qp < delta_threshold + 24 ? 1 : 0;
}

bool luma_uses_double_scan(const ImageState* img) { return img->imod == 0 && img->currSlice->double_scan != 0; }

}  // namespace dec
