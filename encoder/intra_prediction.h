// The encoder's intra predictions of the current macroblock: edge
// availability from the encoder's records, predictions from the picture being
// reconstructed.
#pragma once

namespace enc {

// Availability of the current macroblock's upper and left neighbours for
// intra 16x16 and chroma prediction: same slice and, with constrained intra
// prediction, an intra neighbour.
bool IntraUpperAvailable();
bool IntraLeftAvailable();

// The six intra 4x4 predictions of the luma block whose top-left sample is at
// picture position (x0, y0), into img->intra4x4_pred; edges by intra_mode_map.
void predict_intra4x4_modes(int x0, int y0);
// The four intra 16x16 predictions of the current macroblock into
// img->intra16x16_pred.
void predict_intra16x16_modes();
// The DC prediction of the 8x8 chroma block at chroma position (x0, y0) of
// component uv into pred_block(0..7, 0..7), and source minus prediction into
// diff_block(0..7, 0..7).
void predict_chroma_dc(int x0, int y0, int uv);

}  // namespace enc
