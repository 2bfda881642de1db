// Stand-in for the arithmetic coder: a CABAC run (SymbolMode 1) ends with a
// clear message until the CABAC writer exists. The CABAC task deletes this
// file.
#include "common/error.h"
#include "encoder/cabac.h"

namespace enc {

namespace {
[[noreturn]] void NotBuilt() { h26l::error_exit("CABAC coding (SymbolMode 1) is not available in this build", 600); }
}  // namespace

MotionContextSet* create_contexts_MotionInfo() { NotBuilt(); }
TextureContextSet* create_contexts_TextureInfo() { NotBuilt(); }
void delete_contexts_MotionInfo(MotionContextSet*) {}
void delete_contexts_TextureInfo(TextureContextSet*) {}
void reset_contexts_MotionInfo() { NotBuilt(); }
void reset_contexts_TextureInfo() { NotBuilt(); }
void cabac_start_encoding(CabacEncoderState*, Bitstream*) { NotBuilt(); }
void cabac_finish_encoding(CabacEncoderState*) { NotBuilt(); }
int cabac_bits_written(const CabacEncoderState*) { NotBuilt(); }
void write_mb_type_CABAC(SyntaxElement*, CabacEncoderState*) { NotBuilt(); }
void write_intra_modes_CABAC(SyntaxElement*, CabacEncoderState*) { NotBuilt(); }
void write_ref_no_CABAC(SyntaxElement*, CabacEncoderState*) { NotBuilt(); }
void write_mvd_CABAC(SyntaxElement*, CabacEncoderState*) { NotBuilt(); }
void write_cbp_CABAC(SyntaxElement*, CabacEncoderState*) { NotBuilt(); }
void write_delta_qp_CABAC(SyntaxElement*, CabacEncoderState*) { NotBuilt(); }
void write_level_run_CABAC(SyntaxElement*, CabacEncoderState*) { NotBuilt(); }

}  // namespace enc
