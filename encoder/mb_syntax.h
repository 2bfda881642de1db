// Writing one coded macroblock as syntax elements.
#pragma once

namespace enc {

// Writes the current macroblock's syntax elements.
void WriteMacroblock();

// The macroblock-type element with the value given, and the eight intra 4x4
// mode pairs of intra_modes; each returns its bits.
int WriteMbType(int value);
int WriteIntraModePairs();

// The motion elements of an inter macroblock of an I/P/SP picture; returns
// their bits.
int WriteMotionInfoP();
void WriteCbpAndCoefficients();
int WriteCBP();
int WriteDeltaQP();
// The luma 4x4 blocks of the 8x8 blocks that cbp marks; returns their bits.
int WriteLumaCoefficients(int pass_on);
int WriteLuma4x4Coefficients(int block_x, int block_y, int pass_on);
int WriteIntra16x16Coefficients();
// The bits the UVLC codes of the luma 4x4 block's level/run lists and of an
// intra mode pair take, exactly as WriteLuma4x4Coefficients and the
// mode-pair element would write them in a UVLC slice; nothing is written,
// whatever the slice's entropy coder.
int CountLuma4x4CoefficientBitsUVLC(int block_x, int block_y);
int CountIntraModePairBitsUVLC(int first, int second);
int WriteChromaDCCoefficients(int pass_on);
int WriteChromaACCoefficients(int pass_on);

// Writes the skip-run element with the value run as the current
// macroblock's element in mb_elements; a traced element is kept for the
// macroblock's trace (se_count grows), an untraced one stays in the free slot
// after them. Its bits go to bit_counters[0]; returns them.
int WriteSkipRun(int run, bool traced);

}  // namespace enc
