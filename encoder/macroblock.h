// The per-macroblock steps that code_slice runs for every macroblock.
#pragma once

namespace enc {

void BeginMacroblock();
// Decides the macroblock's mode and codes its residual and reconstruction.
void EncodeMacroblock();
// Writes the macroblock's syntax elements.
void WriteMacroblock();
// Sets end_of_slice and recode (both 0 on entry).
void EndMacroblock(int* end_of_slice, int* recode);
// Traces the macroblock's elements, counts statistics and steps to the next.
void AdvanceMacroblock();

}  // namespace enc
