// The per-macroblock steps that decode_slice runs for every macroblock of a
// received slice: position and neighbours, parsing, reconstruction of skipped,
// I/P/SP and B macroblocks, deblocking and the end-of-slice decision.
#pragma once

#include "decoder/global.h"

namespace dec {

// The block types of P macroblocks: width and height in 4x4 blocks.
inline constexpr int BlockSizeTable[8][2] = {{0, 0}, {4, 4}, {4, 2}, {2, 4}, {2, 2}, {2, 1}, {1, 2}, {1, 1}};

// ReadMacroblock's results.
inline constexpr int kMbSkipped = 0;     // a copy macroblock of a P or SP picture
inline constexpr int kMbCoded = 1;       // any other macroblock of an I, P or SP picture
inline constexpr int kMbBPicture = 2;    // every macroblock of a B picture
inline constexpr int kMbMalformed = -1;  // a value no valid stream holds: the slice ends here

// Positions the decoder on current_mb_nr, records the slice, links the
// neighbours and clears the macroblock record.
void BeginMacroblock(ImageState* img);
void CheckNeighbourAvailability(ImageState* img);

// Reads the whole macroblock: one of the results above. A malformed
// macroblock has been reported on standard output; nothing of it is decoded.
int ReadMacroblock(ImageState* img, InputSettings* inp);

// Set intra_kind, mb_class, imod and, for intra 16x16, the mode and the coded
// block pattern from the image's mb_type (already checked against the range
// of the picture type).
void InterpretMbTypeP(ImageState* img);
void InterpretMbTypeI(ImageState* img);
void InterpretMbTypeB(ImageState* img);

// Motion and intra-map set-up of a macroblock of an I, P or SP picture.
void ResetMacroblockMotion(ImageState* img);

// Ends the current slice at a malformed macroblock: the macroblock and every
// later one of the picture become copies of the co-located macroblock of the
// newest reference (later slices of the picture overwrite theirs), and
// current_mb_nr moves past the macroblock (past the last one, the picture
// is complete).
void ConcealFromMalformedMacroblock(ImageState* img);

void DecodeSkippedMacroblock(ImageState* img, InputSettings* inp);
// 0, or 1 when intra 4x4 prediction met an illegal mode.
int ReconstructMacroblock(ImageState* img);

// Filters the current macroblock in recon_luma and recon_chroma.
void deblock_mb(ImageState* img);

// Advances to the next macroblock; 1 when the slice has ended, else 0.
int EndMacroblock(ImageState* img, InputSettings* inp);

// The quantiser a macroblock was coded with: its starting quantiser plus its
// delta, modulo 32.
int qp_after_delta(const MacroblockData& mb);

}  // namespace dec
