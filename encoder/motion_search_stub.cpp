// Stand-in for the integer motion search set-up so that the picture loop runs
// before motion search exists. The motion-search task deletes this file.
#include "encoder/motion_search.h"

#include "encoder/buffers.h"
#include "encoder/global.h"

namespace enc {

void InitSpiralSearch() {}
void InitializeFastFullIntegerSearch(int) {}
void FreeFastFullIntegerSearch() {}
void ResetSearchSetupDone() {}

// Without a motion search every P macroblock stays intra.
int DecideInterOrIntraP(int) {
  img->mb_type = img->imod + 8 * img->pic_type;
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i) {
      block_mv[0][img->blk_row + j][img->blk_col + i + 4] = 0;
      block_mv[1][img->blk_row + j][img->blk_col + i + 4] = 0;
    }
  return 0;
}

}  // namespace enc
