// Integer motion search set-up used by the start-up and the macroblock loop.
#pragma once

namespace enc {

void InitSpiralSearch();
void InitializeFastFullIntegerSearch(int search_range);
void FreeFastFullIntegerSearch();
void ResetSearchSetupDone();

}  // namespace enc
