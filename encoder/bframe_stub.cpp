// Stand-in for B-picture macroblock coding until the B-picture motion search
// and prediction exist: every B macroblock keeps the intra coding its intra
// decision made, which is a valid B macroblock of its own. The B-picture task
// replaces this file.
#include "common/error.h"
#include "encoder/bframe.h"
#include "encoder/buffers.h"
#include "encoder/global.h"
#include "encoder/mode_decision.h"

namespace enc {

namespace {

[[noreturn]] void NotBuilt() {
  h26l::error_exit("Inter prediction of B pictures is not available in this build", 600);
}

void ZeroMacroblockVectors(Array3D<int>& vectors) {
  for (int c = 0; c < 2; ++c)
    for (int j = 0; j < 4; ++j)
      for (int i = 0; i < 4; ++i) vectors[c][img->blk_row + j][img->blk_col + i + 4] = 0;
}

}  // namespace

int DecideMacroblockModeB(int) {
  img->mb_type = img->imod + 8 * img->pic_type;
  for (Array3D<int>* vectors : {&pic->fwd_mv, &pic->bwd_mv, &pic->direct_fwd_mv, &pic->direct_bwd_mv})
    ZeroMacroblockVectors(*vectors);
  return 0;
}

int DirectModeCost() { NotBuilt(); }

void CodeLumaResidualB() {
  if (!is_intra_class(img->imod)) NotBuilt();  // intra macroblocks keep the luma of the intra decision
}

void CodeChromaResidualB(int* cbpc) {
  if (!is_intra_class(img->imod)) NotBuilt();
  CodeChromaResidual(cbpc);  // the intra chroma coding is that of every picture type
}

void SetRefIndexMapsB() {
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i) {
      pic->fwd_ref_index_map[img->blk_row + j][img->blk_col + i] = -1;
      pic->bwd_ref_index_map[img->blk_row + j][img->blk_col + i] = -1;
    }
}

int WriteMotionInfoB() {
  if (!is_intra_class(img->imod)) NotBuilt();  // intra macroblocks carry no B motion elements
  return 0;
}

}  // namespace enc
