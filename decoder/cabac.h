// The arithmetic-decoding entry points the decoder's frame calls: context set
// life cycle, starting a partition's decoder, the partition element reader and
// the end-of-slice test of CABAC slices.
#pragma once

#include "decoder/global.h"

namespace dec {

// The CABAC readers' state that lives for the whole run, not per slice (the
// intra-mode reader's element counter and previous mode, and the count of
// elements that numbers the trace lines, belong here). The stand-in reads no
// element and keeps none.
struct CabacReaderState {
  void reset();
};
extern CabacReaderState cabac_reader;

void create_contexts_MotionInfo(Slice* slice);
void create_contexts_TextureInfo(Slice* slice);
void free_contexts_MotionInfo(Slice* slice);
void free_contexts_TextureInfo(Slice* slice);
// Initialises the slice's contexts for the slice quantiser and picture size.
void reset_contexts_MotionInfo(ImageState* img, h26l::MotionContextSet* set);
void reset_contexts_TextureInfo(ImageState* img, h26l::TextureContextSet* set);

// Starts the decoder of a partition on buffer at start_byte.
void cabac_start_decoding(CabacDecoderState* state, byte* buffer, int start_byte, Bitstream* bitstream);

int read_element_CABAC(SyntaxElement* se, ImageState* img, InputSettings* inp, DataPartition* partition);

// The element readers the macroblock parser installs in SyntaxElement::cabac_read.
void read_mb_type_CABAC(SyntaxElement* se, InputSettings* inp, ImageState* img, CabacDecoderState* state);
void read_intra_modes_CABAC(SyntaxElement* se, InputSettings* inp, ImageState* img, CabacDecoderState* state);
void read_ref_no_CABAC(SyntaxElement* se, InputSettings* inp, ImageState* img, CabacDecoderState* state);
void read_mvd_CABAC(SyntaxElement* se, InputSettings* inp, ImageState* img, CabacDecoderState* state);
void read_cbp_CABAC(SyntaxElement* se, InputSettings* inp, ImageState* img, CabacDecoderState* state);
void read_delta_qp_CABAC(SyntaxElement* se, InputSettings* inp, ImageState* img, CabacDecoderState* state);
void read_level_run_CABAC(SyntaxElement* se, InputSettings* inp, ImageState* img, CabacDecoderState* state);
int CABACSliceDataEnded(ImageState* img, InputSettings* inp);

}  // namespace dec
