// Integer motion search set-up used by the start-up and the macroblock loop.
#pragma once

namespace enc {

void InitSpiralSearch();
void InitializeFastFullIntegerSearch(int search_range);
void FreeFastFullIntegerSearch();
void ResetSearchSetupDone();

// Non-RD choice between the best inter mode of a P or SP macroblock and the
// intra coding already tried (intra_cost); returns the reference number of
// the inter mode (the caller stores it as ref_no) and sets the macroblock up
// as inter or intra.
int DecideInterOrIntraP(int intra_cost);

}  // namespace enc
