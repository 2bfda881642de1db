// Block coding of the inter macroblocks of SP pictures, in place of the
// ordinary block coders: the source and the prediction are transformed apart
// and the reconstruction is requantised at the picture's second quantiser
// qp_sp, so that it does not depend on exactly which prediction was used.
// The coders touch only the macroblock's working arrays, its level/run lists,
// its coded_blocks and the reconstruction.
#pragma once

namespace enc {

// Luma 4x4 block at pixel offset (x, y) of the macroblock: diff_block(0..3,
// 0..3) holds source minus prediction, pred_block(x.., y..) the prediction.
// Adds its coefficient cost to *cost; returns 1 when a level was sent.
int code_luma4x4_sp(int x, int y, int* cost);
// Luma 4x4 block whose coefficients are not sent: its prediction in
// pred_block(x.., y..) requantised at qp_sp alone. Returns 1.
int copy_luma4x4_sp(int x, int y);
// Chroma component uv of an inter macroblock from diff_block / pred_block
// (0..7, 0..7); returns the chroma class (0 none, 1 DC only, 2 DC and AC)
// raised from cbp.
int code_chroma_sp(int uv, int cbp);

}  // namespace enc
