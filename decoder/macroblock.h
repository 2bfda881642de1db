// The per-macroblock steps that decode_slice runs for every macroblock of a
// received slice: position and neighbours, parsing, reconstruction of skipped,
// I/P/SP and B macroblocks, deblocking and the end-of-slice decision.
#pragma once

#include "decoder/global.h"

namespace dec {

// Positions the decoder on current_mb_nr, records the slice, links the
// neighbours and clears the macroblock record.
void BeginMacroblock(ImageState* img);

// Reads the whole macroblock: 0 skipped P/SP macroblock, 1 any other
// macroblock of an I, P or SP picture, 2 every macroblock of a B picture.
int ReadMacroblock(ImageState* img, InputSettings* inp);

void DecodeSkippedMacroblock(ImageState* img, InputSettings* inp);
// 0, or 1 when intra 4x4 prediction met an illegal mode.
int ReconstructMacroblock(ImageState* img);
int ReconstructMacroblockB(ImageState* img);

// Filters the current macroblock in recon_luma and recon_chroma.
void deblock_mb(ImageState* img);

// Advances to the next macroblock; 1 when the slice has ended, else 0.
int EndMacroblock(ImageState* img, InputSettings* inp);

}  // namespace dec
