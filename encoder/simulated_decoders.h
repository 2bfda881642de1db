// The simulated lossy decoders of RDOptimization 2: NumberOfDecoders
// decoders that each keep their own luma references and lose macroblocks
// (SliceMode 0) or whole slices at random with LossRate percent, in which
// the rate-distortion decision measures the luma distortion of its
// candidates, and which follow every coded picture: its losses are drawn,
// concealed by the co-located samples of the previous picture, and the
// picture becomes the decoder's newest reference.
//
// The buffers are those of simdec (buffers.h). A decoder's reference is
// upsampled once, when it is stored, with the filters of the encoder's own
// references, so that a candidate's prediction reads each sample as the
// encoder's motion compensation does.
#pragma once

#include "common/interpolation.h"
#include "common/memory.h"

namespace enc {

// The next number 0..32767 of the loss generator: state x = x * 214013 +
// 2531011 (32 bits, 1 at the start of the run), bits 16..30 of x.
int next_loss_draw();

// The current P inter candidate's decoded residual, its reconstruction
// minus its prediction before deblocking, into dec_residual: called after
// the candidate's luma is coded and before its chroma (which reuses the
// prediction block).
void keep_decoder_residual();

// Decoder k's version of the current macroblock for RD mode `mode` with
// reference number `ref`, into dec_mb_luma[k]: the reconstruction itself in
// picture 0 and for intra and B-picture candidates; for the copy and the P
// inter candidates the motion-compensated prediction from decoder k's own
// reference plus the residual (none for the copy).
void simulate_decoder_mb(int k, int mode, int ref);

// The 4x4 prediction of block (block_row, block_col) of an upsampled
// decoder reference displaced by the vector (mv_x, mv_y) in the vector
// resolution's units, into out[row][column]. Each sample position is clamped
// into the picture (0..4*width-1 quarter samples, 0..8*width-1 eighth
// samples, likewise for the rows).
void get_decoder_ref_block(h26l::ConstPlane reference, int block_row, int block_col, int mv_x, int mv_y,
                           h26l::Array2D<h26l::byte>& out);

// The luma distortion of the candidate just coded: every simulated decoder
// builds its version of the macroblock; the result is the mean (truncated)
// of their sums of squared differences against the source.
int simulated_luma_distortion(int mode, int ref);
// The candidate just measured became the best: its macroblock of each
// dec_mb_luma[k] goes into dec_luma[k].
void keep_simulated_candidate();
// Deblocks the current macroblock in every decoder's picture (luma only).
void deblock_simulated_decoders();

// After every coded picture, decoder after decoder: a loss pattern is
// drawn; unless the picture is a B picture the lost macroblocks are
// concealed and the picture is stored (and upsampled) as the decoder's
// reference in slot pic_number mod ref_slot_count.
void update_decoders();
// loss_map[row][column] = 0 lost, 1 received: one draw per macroblock with
// SliceMode 0, otherwise one per slice.
void draw_loss_pattern(h26l::Array2D<h26l::byte>& map);
// Conceals every macroblock the map marks lost.
void conceal_lost_mbs(h26l::Array2D<h26l::byte>& picture, const h26l::Array2D<h26l::byte>& map,
                      const h26l::Array3D<h26l::byte>& references);
// The co-located 16x16 luma of the previous picture, or flat 127 in
// picture 0.
void conceal_lost_mb(h26l::Array2D<h26l::byte>& picture, int mb_row, int mb_col,
                     const h26l::Array3D<h26l::byte>& references);
// The picture into slot pic_number mod ref_slot_count of references.
void store_decoder_reference(const h26l::Array2D<h26l::byte>& picture, h26l::Array3D<h26l::byte>& references);

}  // namespace enc
