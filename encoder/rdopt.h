// The rate-distortion optimised mode decision (RDOptimization 1 and 2): every
// candidate mode of a macroblock is really coded, its elements written into
// the slice's partitions under the coding-state snapshot (coding_state.h),
// and the one of least J = D + lambda_mode x R is made the macroblock's
// coding. The intra 4x4 candidate chooses each block's mode the same way.
//
// The RD modes: 0 copy (P pictures), 1-7 inter (P and SP) or forward (B)
// with block type 1-7, 8-14 backward with block type 1-7, 15 bidirectional,
// 16 direct, 17 intra 16x16, 18 intra 4x4.
#pragma once

#include "common/memory.h"
#include "common/transform.h"

namespace enc {

inline constexpr int kRDModeCount = 19;
inline constexpr int kRDCopy = 0;
inline constexpr int kRDBackwardFirst = 8;
inline constexpr int kRDBidirect = 15;
inline constexpr int kRDDirect = 16;
inline constexpr int kRDIntra16x16 = 17;
inline constexpr int kRDIntra4x4 = 18;

// The decision's record for the run (rd_data()), zeroed when made. Blocks
// b of the intra 4x4 decision are numbered 4 (y / 4) + x / 4.
struct RDOptData {
  double lambda_intra4x4;  // multiplier of the intra 4x4 block decision
  double lambda_motion;    // multiplier of vector and reference bits in the motion searches
  double lambda_mode;      // multiplier of all bits in the macroblock decision
  int best_mode4x4[16];    // the intra 4x4 decision per block
  double best_cost4x4[16];
  double cost4x4[16][6];      // J per block and intra mode as far as computed, -1 when not available
  int distortion4x4[16][6];   // D per block and intra mode
  int mode_bits4x4[16][6];    // intra-mode element bits (0 when not counted)
  int coef_bits4x4[16][6];    // coefficient bits (0 when not counted)
  double best_cost;           // J of the best candidate of the macroblock so far
  int best_mode;              // its RD mode, -1 before any
  int best_ref;               // its (forward) reference number; the intra 16x16 mode for RD mode 17
  int best_fwd_type;          // its P or forward block type, 0 when none
  int best_bwd_type;          // its backward block type, 0 when none
  h26l::byte best_rec_luma[16][16];  // its reconstruction, [row][column]
  h26l::byte best_rec_u[8][8];
  h26l::byte best_rec_v[8][8];
  int best_intra_modes[16];  // its intra_modes (RD mode 18)
  int best_cbp;
  int best_coded_blocks;
  int best_ac_flag;
  h26l::LevelRunArray best_level_run;
  h26l::ChromaDCLevelRuns best_chroma_dc_level_run;
  int best_fwd_mv[4][4][2];  // [block row][block column][x, y] P or forward vectors
  int best_bwd_mv[4][4][2];
};

// The evaluation of one candidate, as far as it went: J and its parts.
struct RDModeCost {
  double cost;
  int distortion_luma;
  int distortion_chroma;
  int mode_bits;    // macroblock type and, for intra 4x4, the eight mode pairs
  int motion_bits;  // reference and vector differences
  int cbp_bits;
  int luma_bits;
  int chroma_bits;
};

// With RDOptimization on: makes the record, the search caches and the
// coding-state snapshot (after the slice exists). Nothing otherwise.
void init_rdopt();
// Releases them all (also when none were made).
void free_rdopt();
// The record, or nullptr when none is made.
RDOptData* rd_data();

// Decides and codes the current macroblock: every candidate, then the
// adoption of the best (reconstruction, levels, pattern, vectors, types,
// reference maps, quantiser, deblocking) and the picture's intra count.
void RD_Macroblock_Mode_Decision();
// Evaluates one candidate into *result (cleared first); 1 when it became
// the new best, else 0. It stops as soon as its J reaches the best J.
int RD_Macroblock_Mode_Cost(RDModeCost* result, int mode, int ref, int fwd_type, int bwd_type);

// The intra 4x4 candidate (rdopt_intra4x4.cpp): codes the macroblock as
// intra 4x4 with each block's mode of least J, counting the bits of the
// UVLC codes in every slice.
void RD_Intra4x4_Macroblock();
// Tries the modes of the block at pixel offset (block_x, block_y) of the
// macroblock; returns the chosen mode 0..5.
int RD_Intra4x4_Mode_Decision(int block_x, int block_y);
// J of one mode of one block; the mode is kept when it beats the block's
// best.
void RD_Intra4x4_Mode_Cost(int block_x, int block_y, int mode);

// The multipliers of a macroblock coded at quantiser qp in the current
// picture (0..31; outside that range the run ends, code 400).
struct RDMultipliers {
  double mode;
  double motion;
  double intra4x4;
};
RDMultipliers RDMultipliersFor(int qp);
// floor((UVLC length of code number ref) x lambda_motion).
int RDReferenceCost(int ref, double lambda_motion);

// Which RD modes the current macroblock tries.
struct RDCandidates {
  bool mode[kRDModeCount];
};
RDCandidates RDCandidateModes();
// The reference numbers the current macroblock searches, in increasing
// order, into refs (room for ref_slot_count); returns their count.
int RDSearchReferences(int* refs);
// Of the references refs[0..ref_count), the one of least totals[ref], the
// first on equal totals.
int RDBestReference(const int* totals, const int* refs, int ref_count);

}  // namespace enc
