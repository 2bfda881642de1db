// The decoder's call of the shared deblocking filter: fills its input from
// the decoder's macroblock records, vectors and reference maps.
#include "common/deblock.h"

#include "decoder/macroblock.h"

namespace dec {

namespace {

h26l::DeblockMacroblock filter_facts(const MacroblockData& mb) {
  h26l::DeblockMacroblock facts;
  facts.intra_kind = mb.intra_kind;
  facts.qp = qp_after_delta(mb);
  facts.coded_blocks = mb.coded_blocks;
  return facts;
}

void copy_vector(const Array3D<int>& mv, int col, int row, int out[2]) {
  out[0] = mv[col + 4][row][0];
  out[1] = mv[col + 4][row][1];
}

}  // namespace

void deblock_mb(ImageState* img) {
  h26l::DeblockInput in;
  in.sp_picture = img->pic_type == kPicSP || img->pic_type == kPicSPMulti;
  in.b_picture = is_b_picture(img->pic_type);
  in.current_direct = in.b_picture && img->imod == 6;
  in.blk_row = img->blk_row;
  in.blk_col = img->blk_col;
  const int n = img->current_mb_nr;
  in.current = filter_facts(img->mb_data[static_cast<std::size_t>(n)]);
  if (img->blk_col > 0) in.left = filter_facts(img->mb_data[static_cast<std::size_t>(n - 1)]);
  if (img->blk_row > 0) in.upper = filter_facts(img->mb_data[static_cast<std::size_t>(n - img->width / 16)]);

  // The macroblock's blocks, the right column of the left macroblock and the
  // bottom row of the upper one.
  for (int j = 0; j < 5; ++j) {
    for (int i = 0; i < 5; ++i) {
      if ((i == 0 && j == 0) || (i == 0 && img->blk_col == 0) || (j == 0 && img->blk_row == 0)) continue;
      const int col = img->blk_col + i - 1;
      const int row = img->blk_row + j - 1;
      h26l::DeblockBlockMotion& m = in.motion[j][i];
      if (in.b_picture) {
        copy_vector(img->fwd_mv, col, row, m.fwd);
        copy_vector(img->bwd_mv, col, row, m.bwd);
        copy_vector(img->direct_fwd_mv, col, row, m.direct_fwd);
        copy_vector(img->direct_bwd_mv, col, row, m.direct_bwd);
      } else {
        copy_vector(img->block_mv, col, row, m.mv);
        m.ref = ref_index_map[row][col];
      }
    }
  }

  h26l::DeblockPlanes planes;
  planes.luma = recon_luma.data();
  planes.luma_stride = recon_luma.cols();
  planes.u = recon_chroma[0].data();
  planes.v = recon_chroma[1].data();
  planes.chroma_stride = recon_chroma[0].cols();
  h26l::deblock_mb(in, planes);
}

}  // namespace dec
