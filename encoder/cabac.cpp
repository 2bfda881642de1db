// The encoder's CABAC writers: each selects its contexts from the current
// macroblock and its neighbours and codes the element's bins through the
// shared binarisations of common/cabac_binarisation.h.
#include "encoder/cabac.h"

#include "encoder/global.h"
#include "encoder/macroblock.h"

namespace enc {

namespace {

// The bin coder of the shared binarisations: codes the bin it is given.
struct EncoderBins {
  // The coder is borrowed: a writer builds an EncoderBins on its stack for one element, while the
  // interval and bit registers live on in the state this points to.
  CabacEncoderState* state;
  // The context goes in by reference because coding the bin may adapt it. The result is
  // normalised, so a nonzero b such as 4 comes back as 1.
  int bin(int b, BinContext& ctx) {
    cabac_encode_bin(state, static_cast<unsigned>(b), &ctx);
    return b != 0 ? 1 : 0;
  }
  // The encoder never codes a value that long.
  void run_too_long() {}
};

// The run-long record of the writers (reset_cabac_writers).
h26l::IntraModeMemory intra_memory;

MotionContextSet& motion_contexts() { return *img->currSlice->motion_contexts; }
TextureContextSet& texture_contexts() { return *img->currSlice->texture_contexts; }

h26l::MbTypeKind picture_kind() {
  if (img->pic_type == kIPicture) return h26l::MbTypeKind::kIntra;
  return img->pic_type == kBPicture ? h26l::MbTypeKind::kB : h26l::MbTypeKind::kInter;
}

// The vector difference of the block at mvd_blk_row, mvd_blk_col, of
// w x h samples, in direction `direction`, component k.
void write_mvd(SyntaxElement* se, CabacEncoderState* state, int direction, int k, int w, int h) {
  // The neighbour lookup counts in 4x4 blocks, hence the divisions: a 16x8 block is passed on as 4
  // by 2. The chosen context is left in se->ctx before the bins are coded with it.
  EncoderBins coder{state};
  se->ctx = h26l::mvd_context(CurrentMacroblock(), direction, img->mvd_blk_row, img->mvd_blk_col, w / 4, h / 4, k);
  h26l::mvd_value_bins(coder, motion_contexts(), se->value_a, k, se->ctx);
}

}  // namespace

MotionContextSet* create_contexts_MotionInfo() { return h26l::new_motion_contexts("create_contexts_MotionInfo: enco_ctx"); }

TextureContextSet* create_contexts_TextureInfo() {
  return h26l::new_texture_contexts("create_contexts_TextureInfo: enco_ctx");
}

void reset_contexts_MotionInfo() {
  // Reads the live img->qp, so the slice's quantiser must be set before this call.
  h26l::init_motion_contexts(img->currSlice->motion_contexts, img->qp, img->width, img->height);
}

void reset_contexts_TextureInfo() {
  h26l::init_texture_contexts(img->currSlice->texture_contexts, img->qp, img->width, img->height);
}

h26l::IntraModeMemory& intra_mode_memory() { return intra_memory; }

void reset_cabac_writers() { reset_record(&intra_memory); }

void write_mb_type_CABAC(SyntaxElement* se, CabacEncoderState* state) {
  EncoderBins coder{state};
  se->ctx = h26l::mb_type_context(CurrentMacroblock());
  h26l::mb_type_bins(coder, motion_contexts(), picture_kind(), se->value_a, se->ctx);
}

// Codes one pair of modes per call and passes the run-long intra_memory along, so the pairs must
// be written in coding order and none may be left out.
void write_intra_modes_CABAC(SyntaxElement* se, CabacEncoderState* state) {
  EncoderBins coder{state};
  h26l::intra_modes_bins(coder, texture_contexts(), intra_memory, se->value_a, se->value_b);
}

void write_ref_no_CABAC(SyntaxElement* se, CabacEncoderState* state) {
  EncoderBins coder{state};
  se->ctx = h26l::ref_no_context(CurrentMacroblock());
  h26l::ref_no_bins(coder, motion_contexts(), se->value_a, se->ctx);
}

void write_mvd_CABAC(SyntaxElement* se, CabacEncoderState* state) {
  // CheckConfigParameters fills block_size: type 2 gives 16x8, while type 0 and disabled types
  // give 0x0. A vector difference therefore belongs only to a macroblock whose type is an enabled
  // inter size.
  const int(&size)[2] = inp->block_size[img->mb_type];
  write_mvd(se, state, 0, se->value_b, size[0], size[1]);
}

void write_bframe_mvd_CABAC(SyntaxElement* se, CabacEncoderState* state) {
  // A value_b of 3 is direction 1, component 1; a value_b of 2 is direction 0, component 1.
  const int direction = se->value_b & 1;
  const int k = se->value_b >> 1;
  if (direction == 0)
    write_mvd(se, state, 0, k, img->fwd_blk_w, img->fwd_blk_h);
  else
    write_mvd(se, state, 1, k, img->bwd_blk_w, img->bwd_blk_h);
}

void write_bframe_blk_size_CABAC(SyntaxElement* se, CabacEncoderState* state) {
  EncoderBins coder{state};
  h26l::blk_size_bins(coder, motion_contexts(), se->value_a);
}

void write_delta_qp_CABAC(SyntaxElement* se, CabacEncoderState* state) {
  EncoderBins coder{state};
  // The context is passed straight through here; unlike the type, reference and vector writers,
  // this one leaves se->ctx untouched.
  h26l::delta_qp_bins(coder, motion_contexts(), se->value_a, h26l::delta_qp_context(CurrentMacroblock()));
}

void write_cbp_CABAC(SyntaxElement* se, CabacEncoderState* state) {
  EncoderBins coder{state};
  const MacroblockData& mb = CurrentMacroblock();
  // Every element type except SE_CBP_INTRA takes group 1. The neighbours are then passed in a
  // fixed order, upper before left.
  const int group = se->se_type == h26l::SE_CBP_INTRA ? 0 : 1;
  h26l::cbp_bins(coder, texture_contexts().cbp_contexts[group], se->value_a, h26l::neighbour_cbp(h26l::upper_of(mb)),
                 h26l::neighbour_cbp(h26l::left_of(mb)));
}

void write_level_run_CABAC(SyntaxElement* se, CabacEncoderState* state) {
  EncoderBins coder{state};
  // Here se->ctx is an input: the caller must have set it before the element is written.
  h26l::level_run_bins(coder, texture_contexts(), se->value_a, se->value_b, se->ctx);
}

}  // namespace enc
