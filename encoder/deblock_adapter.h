// The encoder's call of the shared deblocking filter.
#pragma once

#include "common/deblock.h"
#include "encoder/buffers.h"
#include "encoder/image.h"

namespace enc {

// What the filter needs about the current macroblock of image and the blocks
// across its left and upper edges, taken from the encoder's records.
h26l::DeblockInput MakeDeblockInput(const ImageState* image);

// Filters the current macroblock of image in place; a null chroma filters
// the luma only.
void deblock_mb(const ImageState* image, Array2D<byte>& luma, Array3D<byte>* chroma);

}  // namespace enc
