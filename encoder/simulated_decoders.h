// The simulated lossy decoders of RDOptimization 2: decoders that lose
// macroblocks at random, in which the rate-distortion decision measures the
// luma distortion of its candidates, and which follow every coded picture.
#pragma once

namespace enc {

// The luma distortion of the candidate just coded (RD mode `mode`,
// reference number `ref`): each simulated decoder builds its version of the
// macroblock in dec_mb_luma[k]; the result is the average of their squared
// differences against the source.
int simulated_luma_distortion(int mode, int ref);
// The candidate just measured became the best: its macroblock of each
// dec_mb_luma[k] goes into dec_luma[k].
void keep_simulated_candidate();
// Deblocks the current macroblock in every decoder's picture (luma only).
void deblock_simulated_decoders();
// After every coded picture: losses, concealment and the decoders' new
// reference pictures.
void update_decoders();

}  // namespace enc
