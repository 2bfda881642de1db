// Stand-in for the integer motion search set-up so that the picture loop runs
// before motion search exists. The motion-search task deletes this file.
#include "encoder/motion_search.h"

namespace enc {

void InitSpiralSearch() {}
void InitializeFastFullIntegerSearch(int) {}
void FreeFastFullIntegerSearch() {}
void ResetSearchSetupDone() {}

}  // namespace enc
