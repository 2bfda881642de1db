// Coding of B-picture macroblocks: the mode decision among the prediction
// classes with the costs of the bidirectional and direct classes, the
// prediction and residual coding, the reference maps and the B motion
// writer. The forward and backward searches are motion_refine.h's; the
// prediction both programs form is common/bframe_prediction.h's.
#pragma once

#include "common/bframe_prediction.h"

namespace enc {

// Non-RD decision of a B macroblock given the cost of its intra coding;
// returns the forward reference number and sets imod, mb_type and the
// vector arrays.
int DecideMacroblockModeB(int intra_cost);

// Cost of bidirectional prediction from the vectors of the forward search
// (reference number ref) and the backward search: reference and block-size
// bits, vector bits and the SATDs of the averaged prediction.
int BidirPredictionCost(int ref);
// Fills direct_fwd_mv and direct_bwd_mv of the macroblock; returns the cost
// of direct prediction (the SATDs less 16 lambda, no vector bits).
int DirectModeCost();
// Chooses the class of the smallest cost (ties: direct, backward, forward,
// bidirectional, then intra, which must be strictly cheaper); sets imod,
// mb_type and intra_kind and zeroes the vectors of the classes not chosen.
void SelectMacroblockModeB(int intra_cost, int forward_cost, int backward_cost, int bidir_cost, int direct_cost);

// The direct-mode vectors of the macroblock's 16 blocks from the co-located
// blocks of the backward reference (block_mv, ref_index_map).
void SetDirectModeVectors();
// The references and vectors the macroblock's class predicts from, luma or
// chroma component uv (refs of the chroma planes).
h26l::BReferences LumaReferencesB(int imod);
h26l::BReferences ChromaReferencesB(int imod, int uv);
h26l::BVectors VectorsB(int imod);

void CodeLumaResidualB();
// Chroma of U then V; adds 16 times the chroma pattern value to cbp.
void CodeChromaResidualB(int* cbpc);
void SetRefIndexMapsB();
// Writes the B motion elements; returns their bits.
int WriteMotionInfoB();
// Code 0..6 of a block size in samples: 16x16 0, 16x8 1, 8x16 2, 8x8 3,
// 8x4 4, 4x8 5, any other 6; code n stands for block type n + 1.
int BlockSizeCodeB(int width, int height);

}  // namespace enc
