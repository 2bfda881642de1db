// Block coding of the inter macroblocks of SP pictures, in place of the
// ordinary block coders.
#pragma once

namespace enc {

// Luma 4x4 block at pixel offset (x, y) of the macroblock; adds its
// coefficient cost to *cost; returns 1 when a level was sent.
int code_luma4x4_sp(int x, int y, int* cost);
// Luma 4x4 block whose coefficients are not sent; returns 1.
int copy_luma4x4_sp(int x, int y);
// Chroma component uv; returns the updated chroma pattern value.
int code_chroma_sp(int uv, int cbp);

}  // namespace enc
