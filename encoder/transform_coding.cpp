// Block coding of the current macroblock.
#include "encoder/transform_coding.h"

#include "common/quant_tables.h"
#include "common/transform.h"
#include "encoder/buffers.h"
#include "encoder/global.h"
#include "encoder/scan_hooks.h"

namespace enc {

// The choice follows the picture type, not the macroblock: an intra macroblock in a P picture
// still gets the inter offset.
int QuantOffset() { return img->pic_type == kIPicture ? h26l::kQuantOffsetIntra : h26l::kQuantOffsetInter; }

int code_luma4x4(int x, int y, int* cost) {
  const h26l::LumaScan scan = luma_uses_double_scan() ? h26l::LumaScan::Double : h26l::LumaScan::Single;
  // level_run is indexed column first, the picture row first: x = 8, y = 4 uses level_run[2][1]
  // and the sample at pel_row + 4, pel_col + 8.
  return h26l::code_luma4x4(img->diff_block, img->pred_block, x, y, img->qp, QuantOffset(), scan,
                            img->level_run[x / 4][y / 4], *cost, &pic->recon_luma[img->pel_row + y][img->pel_col + x],
                            img->width);
}

// Unlike the 4x4 coder this reads the source picture directly, not diff_block, and reports no
// coefficient cost.
void code_intra16x16_luma(int mode) {
  img->ac_flag =
      h26l::code_intra16x16_luma(&pic->orig_luma[img->pel_row][img->pel_col], img->width, img->intra16x16_pred[mode],
                                 img->qp, img->level_run, &pic->recon_luma[img->pel_row][img->pel_col], img->width);
}

int code_chroma(int uv, int cbp) {
  // The kernel is handed this macroblock's coded_blocks, so current_mb_nr must already be set.
  MacroblockData& mb = img->mb_data[static_cast<std::size_t>(img->current_mb_nr)];
  return h26l::code_chroma(img->diff_block, img->pred_block, img->qp, QuantOffset(), uv, cbp, img->level_run,
                           img->chroma_dc_level_run, mb.coded_blocks,
                           &pic->recon_chroma[uv][img->chroma_row][img->chroma_col], img->chroma_width);
}

}  // namespace enc
