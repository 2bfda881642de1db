// Stand-in for the arithmetic decoder until CABAC decoding is built (the
// CABAC decoding task replaces this file). It starts a partition's decoder
// position and ends a slice by its macroblock count, so that CABAC plain
// files can be walked slice by slice; it reads no macroblock element.
#include "decoder/cabac.h"

namespace dec {

CabacReaderState cabac_reader;

void CabacReaderState::reset() {}

void create_contexts_MotionInfo(Slice*) {}
void create_contexts_TextureInfo(Slice*) {}
void free_contexts_MotionInfo(Slice*) {}
void free_contexts_TextureInfo(Slice*) {}
void reset_contexts_MotionInfo(ImageState*, h26l::MotionContextSet*) {}
void reset_contexts_TextureInfo(ImageState*, h26l::TextureContextSet*) {}

void cabac_start_decoding(CabacDecoderState* state, byte* buffer, int start_byte, Bitstream* bitstream) {
  state->code_buffer = buffer;
  state->byte_offset_ptr = &bitstream->byte_offset;
  bitstream->byte_offset = start_byte;
  state->bits_left = 0;
  state->value = 0;
  state->low = 0;
  state->high = 0xFFFF;
}

int read_element_CABAC(SyntaxElement* se, ImageState*, InputSettings*, DataPartition*) {
  se->bit_len = 0;
  return 0;
}

void read_mb_type_CABAC(SyntaxElement*, InputSettings*, ImageState*, CabacDecoderState*) {}
void read_intra_modes_CABAC(SyntaxElement*, InputSettings*, ImageState*, CabacDecoderState*) {}
void read_ref_no_CABAC(SyntaxElement*, InputSettings*, ImageState*, CabacDecoderState*) {}
void read_mvd_CABAC(SyntaxElement*, InputSettings*, ImageState*, CabacDecoderState*) {}
void read_cbp_CABAC(SyntaxElement*, InputSettings*, ImageState*, CabacDecoderState*) {}
void read_delta_qp_CABAC(SyntaxElement*, InputSettings*, ImageState*, CabacDecoderState*) {}
void read_level_run_CABAC(SyntaxElement*, InputSettings*, ImageState*, CabacDecoderState*) {}

int CABACSliceDataEnded(ImageState* img, InputSettings*) {
  return img->current_mb_nr == img->currSlice->last_mb_nr ? 1 : 0;
}

}  // namespace dec
