// encoder-fixed-scan: the double scan for the luma of intra 4x4 macroblocks
// at a quantiser of 23 or less, the single scan for every other block;
// nothing about the scan is signalled and no side files are read.
#include "encoder/global.h"
#include "encoder/scan_hooks.h"

namespace enc {

// Asked by code_luma4x4 and again by WriteLuma4x4Coefficients for the same
// block, on the same macroblock kind and quantiser.
bool luma_uses_double_scan() { return img->imod == kIntra4x4 && img->qp < 24; }

int write_slice_scan_signal() { return 0; }

void after_slice_coded() {}

void scan_setup_at_start() {}

void scan_setup_at_end() {}

void reset_scan_state() {}

const char* run_log_name() { return "log.dat"; }

}  // namespace enc
