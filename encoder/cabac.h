// The arithmetic coder and the CABAC context sets as the slice framing uses them.
#pragma once

#include "encoder/cabac_state.h"

namespace enc {

struct Bitstream;

MotionContextSet* create_contexts_MotionInfo();
TextureContextSet* create_contexts_TextureInfo();
void delete_contexts_MotionInfo(MotionContextSet* set);
void delete_contexts_TextureInfo(TextureContextSet* set);
// Initialises the slice's contexts for the slice's quantiser.
void reset_contexts_MotionInfo();
void reset_contexts_TextureInfo();

// Starts the code at the bitstream's byte_offset.
void cabac_start_encoding(CabacEncoderState* state, Bitstream* stream);
void cabac_finish_encoding(CabacEncoderState* state);
// The length in bits the code would have if it were terminated now.
int cabac_bits_written(const CabacEncoderState* state);

struct SyntaxElement;

// The arithmetic-code writers of the macroblock elements (se->ctx carries the
// coefficient category of level/run elements).
void write_mb_type_CABAC(SyntaxElement* se, CabacEncoderState* state);
void write_intra_modes_CABAC(SyntaxElement* se, CabacEncoderState* state);
void write_ref_no_CABAC(SyntaxElement* se, CabacEncoderState* state);
void write_mvd_CABAC(SyntaxElement* se, CabacEncoderState* state);
void write_cbp_CABAC(SyntaxElement* se, CabacEncoderState* state);
void write_delta_qp_CABAC(SyntaxElement* se, CabacEncoderState* state);
void write_level_run_CABAC(SyntaxElement* se, CabacEncoderState* state);

}  // namespace enc
