// Block coding of the inter macroblocks of SP pictures on the img record: the
// shared SP coders of common/transform.h applied to the current macroblock's
// working arrays, with the picture's two quantisers.
#include "encoder/sp_coding.h"

#include "common/transform.h"
#include "encoder/buffers.h"
#include "encoder/global.h"

namespace enc {

int code_luma4x4_sp(int x, int y, int* cost) {
  return h26l::sp_code_luma4x4(img->diff_block, img->pred_block, x, y, img->qp, img->qp_sp,
                               img->level_run[x / 4][y / 4], *cost,
                               &pic->recon_luma[img->pel_row + y][img->pel_col + x], img->width);
}

int copy_luma4x4_sp(int x, int y) {
  h26l::Block4x4 samples;
  h26l::sp_copy_luma4x4(img->pred_block, x, y, img->qp_sp, samples);
  h26l::store4x4(samples, &pic->recon_luma[img->pel_row + y][img->pel_col + x], img->width);
  return 1;
}

int code_chroma_sp(int uv, int cls) {
  MacroblockData& mb = img->mb_data[static_cast<std::size_t>(img->current_mb_nr)];
  return h26l::sp_code_chroma(img->diff_block, img->pred_block, img->qp, img->qp_sp, uv, cls, img->level_run,
                              img->chroma_dc_level_run, mb.coded_blocks,
                              &pic->recon_chroma[uv][img->chroma_row][img->chroma_col], img->chroma_width);
}

}  // namespace enc
