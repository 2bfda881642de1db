// Macroblock parsing, the steps decode_slice runs for every macroblock of a
// received slice before and after its reconstruction (decoder/reconstruct.h,
// decoder/macroblock_b.h) and deblocking (decoder/deblock.h): position and
// neighbours, the macroblock's elements, and the end-of-slice decision.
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

// Ends the current slice at a malformed macroblock: its record becomes that
// of a copy macroblock with zero vectors (what later macroblocks read of it
// for deblocking), its samples stay as they are, and current_mb_nr stays on
// it; the macroblocks from it to the next slice are left to concealment.
void EndSliceAtMalformedMacroblock(ImageState* img);

// Advances to the next macroblock; 1 when the slice has ended, else 0.
int EndMacroblock(ImageState* img, InputSettings* inp);

// The quantiser a macroblock was coded with: its starting quantiser plus its
// delta, modulo 32.
int qp_after_delta(const MacroblockData& mb);

}  // namespace dec
