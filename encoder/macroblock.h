// Macroblock control: the steps that code_slice runs around the mode
// decision (EncodeMacroblock, mode_decision.h) and the writing of the
// elements (WriteMacroblock, mb_syntax.h) of every macroblock.
#pragma once

#include "encoder/global.h"

namespace enc {

void BeginMacroblock();
// Sets end_of_slice and recode (both 0 on entry).
void EndMacroblock(int* end_of_slice, int* recode);
// Traces the macroblock's elements, counts statistics and steps to the next.
void AdvanceMacroblock();

// 1 when the current slice is over its SliceArgument byte budget with
// extra_bits more bits written, else 0.
int SliceBudgetExceeded(int extra_bits);
// Fills the current macroblock's neighbours and marks the unavailable edges
// of intra_mode_map.
void CheckNeighbourAvailability(ImageState* image);

inline MacroblockData& CurrentMacroblock() { return img->mb_data[static_cast<std::size_t>(img->current_mb_nr)]; }

}  // namespace enc
