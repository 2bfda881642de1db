// Coding of B-picture macroblocks: the mode decision among the prediction
// classes, the residual coding and reference maps, and the B motion writer.
#pragma once

namespace enc {

// Non-RD decision of a B macroblock given the cost of its intra coding;
// returns the forward reference number and sets imod, mb_type and the
// vector arrays.
int DecideMacroblockModeB(int intra_cost);
// Fills direct_fwd_mv and direct_bwd_mv of the macroblock; returns the cost
// of direct prediction.
int DirectModeCost();
void CodeLumaResidualB();
// Chroma of U then V; adds 16 times the chroma pattern value to cbp.
void CodeChromaResidualB(int* cbpc);
void SetRefIndexMapsB();
// Writes the B motion elements; returns their bits.
int WriteMotionInfoB();

}  // namespace enc
