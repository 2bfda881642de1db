// CABAC in the encoder: the slice's context sets and the arithmetic-code
// writers of the macroblock elements (the coder itself is arith_coder.h).
#pragma once

#include "common/cabac_binarisation.h"
#include "encoder/arith_coder.h"
#include "encoder/cabac_state.h"

namespace enc {

struct SyntaxElement;

// The slice's sets, created once per run by alloc_slice.
MotionContextSet* create_contexts_MotionInfo();
TextureContextSet* create_contexts_TextureInfo();
using h26l::free_contexts_MotionInfo;
using h26l::free_contexts_TextureInfo;
// Initialise the slice's contexts for the slice's quantiser and the picture
// size (every CABAC slice, from begin_slice).
void reset_contexts_MotionInfo();
void reset_contexts_TextureInfo();

// The memory of the intra-mode writer: its element counter and the rank it
// coded last, kept for the whole run (the decoder keeps the same pair). It
// is not part of any coding-state snapshot: it stays in step only because
// every intra 4x4 macroblock writes all eight of its mode pairs, trial
// writes included, before anything can end the macroblock early.
h26l::IntraModeMemory& intra_mode_memory();
// That memory back to its start (part of reset_encoder_state).
void reset_cabac_writers();

// The writers, each a SyntaxElement's cabac_write. They code se->value_a
// (and value_b where the element has two values) with the contexts of the
// current slice and macroblock; se->ctx carries the coefficient category of
// level/run elements in, and the first-bin context of macroblock types,
// references and vector differences out.
void write_mb_type_CABAC(SyntaxElement* se, CabacEncoderState* state);
void write_intra_modes_CABAC(SyntaxElement* se, CabacEncoderState* state);
void write_ref_no_CABAC(SyntaxElement* se, CabacEncoderState* state);
// P pictures: value_b is the component; the block lies at mvd_blk_row,
// mvd_blk_col of the macroblock and has the size of its block type.
void write_mvd_CABAC(SyntaxElement* se, CabacEncoderState* state);
// B pictures: value_b holds the direction (0 forward, 1 backward) in bit 0
// and the component above it; the block size is the forward or backward one.
void write_bframe_mvd_CABAC(SyntaxElement* se, CabacEncoderState* state);
// The block-size code 0..6 of a bidirectional macroblock.
void write_bframe_blk_size_CABAC(SyntaxElement* se, CabacEncoderState* state);
void write_delta_qp_CABAC(SyntaxElement* se, CabacEncoderState* state);
// The context group follows se->se_type (SE_CBP_INTRA or another type).
void write_cbp_CABAC(SyntaxElement* se, CabacEncoderState* state);
void write_level_run_CABAC(SyntaxElement* se, CabacEncoderState* state);

}  // namespace enc
