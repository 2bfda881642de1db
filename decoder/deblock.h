// The decoder's call of the shared deblocking filter.
#pragma once

#include "decoder/global.h"

namespace dec {

// Filters the current macroblock in recon_luma and recon_chroma.
void deblock_mb(ImageState* img);

}  // namespace dec
