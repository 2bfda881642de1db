// CABAC in the decoder: the slice's context sets, the partition element
// reader, the element readers and the end-of-slice test of CABAC slices (the
// arithmetic decoder itself is arith_decoder.h).
#pragma once

#include "common/cabac_binarisation.h"
#include "decoder/arith_decoder.h"
#include "decoder/global.h"

namespace dec {

// The CABAC readers' state that lives for the whole run, not per slice: the
// intra-mode reader's element counter and previous rank, and the count of
// elements that numbers the trace lines.
struct CabacReaderState {
  h26l::IntraModeMemory intra_modes;
  long long elements_read = 0;
  void reset();
};
extern CabacReaderState cabac_reader;

// The slice's sets, created by alloc_slice when SymbolMode is 1.
h26l::MotionContextSet* create_contexts_MotionInfo();
h26l::TextureContextSet* create_contexts_TextureInfo();
// Initialises the slice's contexts for the slice quantiser and picture size.
void reset_contexts_MotionInfo(ImageState* img, h26l::MotionContextSet* set);
void reset_contexts_TextureInfo(ImageState* img, h26l::TextureContextSet* set);

// The partition read function of CABAC slices: reads se through its
// cabac_read and returns the code bits it used (also in se->bit_len).
int read_element_CABAC(SyntaxElement* se, ImageState* img, InputSettings* inp, DataPartition* partition);

// True when the code of one of the slice's partitions is damaged: it ran
// past the slice data or gave a value that no element can carry.
bool cabac_slice_damaged(const ImageState* img);

// The element readers the macroblock parser installs in
// SyntaxElement::cabac_read, the inverses of the encoder's writers. Each
// writes one line to the trace.
void read_mb_type_CABAC(SyntaxElement* se, InputSettings* inp, ImageState* img, CabacDecoderState* state);
void read_intra_modes_CABAC(SyntaxElement* se, InputSettings* inp, ImageState* img, CabacDecoderState* state);
void read_ref_no_CABAC(SyntaxElement* se, InputSettings* inp, ImageState* img, CabacDecoderState* state);
// P pictures: value_b in is the component; the block lies at mvd_blk_row,
// mvd_blk_col and has the size of the macroblock's block type.
void read_mvd_CABAC(SyntaxElement* se, InputSettings* inp, ImageState* img, CabacDecoderState* state);
// B pictures: value_b in holds the direction in bit 0 and the component
// above it; the block size is the forward or backward one.
void read_bframe_mvd_CABAC(SyntaxElement* se, InputSettings* inp, ImageState* img, CabacDecoderState* state);
void read_bframe_blk_size_CABAC(SyntaxElement* se, InputSettings* inp, ImageState* img, CabacDecoderState* state);
void read_cbp_CABAC(SyntaxElement* se, InputSettings* inp, ImageState* img, CabacDecoderState* state);
void read_delta_qp_CABAC(SyntaxElement* se, InputSettings* inp, ImageState* img, CabacDecoderState* state);
// se->ctx in is the coefficient category; level in value_a, run in value_b.
void read_level_run_CABAC(SyntaxElement* se, InputSettings* inp, ImageState* img, CabacDecoderState* state);

// 1 when the current macroblock has reached the slice's last_mb_nr.
int CABACSliceDataEnded(ImageState* img, InputSettings* inp);

}  // namespace dec
