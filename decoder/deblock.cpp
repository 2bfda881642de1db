// The decoder's call of the shared deblocking filter: fills its input from
// the decoder's macroblock records, vectors and reference maps.
#include "decoder/deblock.h"

#include "common/deblock.h"
#include "decoder/image.h"
#include "decoder/macroblock.h"

namespace dec {

namespace {

// The vector of 4x4 block (col, row) of a [column + 4][row][component] array
// (addressed from the column's block: one load less than its row table).
inline void copy_vector(const Array3D<int>& vectors, int col, int row, int out[2]) {
  const Array2D<int>& column = vectors[col + 4];
  const int* v = column.data() + static_cast<std::ptrdiff_t>(row) * column.cols();
  out[0] = v[0];
  out[1] = v[1];
}

}  // namespace

void deblock_mb(ImageState* img) {
  // The image state's record serves every macroblock: each call sets every
  // field the filter reads for this macroblock (the neighbours and the blocks
  // across the edges only where they exist, which is also all the filter
  // reads of them), so nothing is cleared first.
  h26l::DeblockInput& in = img->deblock_input;
  in.sp_picture = is_sp_picture(img->pic_type);
  in.b_picture = is_b_picture(img->pic_type);
  in.current_direct = in.b_picture && img->imod == kDirect;
  in.blk_row = img->blk_row;
  in.blk_col = img->blk_col;
  auto facts_of = [img](int n) {
    const MacroblockData& mb = img->mb_data[static_cast<std::size_t>(n)];
    h26l::DeblockMacroblock facts;
    facts.intra_kind = mb.intra_kind;
    facts.qp = qp_after_delta(mb);
    facts.coded_blocks = mb.coded_blocks;
    return facts;
  };
  if (in.b_picture) {
    auto motion_of = [img](int col, int row, h26l::DeblockBlockMotion& m) {
      copy_vector(img->fwd_mv, col, row, m.fwd);
      copy_vector(img->bwd_mv, col, row, m.bwd);
      copy_vector(img->direct_fwd_mv, col, row, m.direct_fwd);
      copy_vector(img->direct_bwd_mv, col, row, m.direct_bwd);
    };
    h26l::fill_deblock_neighbourhood(in, img->current_mb_nr, img->width / 16, facts_of, motion_of);
  } else {
    auto motion_of = [img](int col, int row, h26l::DeblockBlockMotion& m) {
      copy_vector(img->block_mv, col, row, m.mv);
      m.ref = buffers.ref_index_map[row][col];
    };
    h26l::fill_deblock_neighbourhood(in, img->current_mb_nr, img->width / 16, facts_of, motion_of);
  }

  h26l::DeblockPlanes planes;
  planes.luma = buffers.recon_luma.data();
  planes.luma_stride = buffers.recon_luma.cols();
  planes.u = buffers.recon_chroma[0].data();
  planes.v = buffers.recon_chroma[1].data();
  planes.chroma_stride = buffers.recon_chroma[0].cols();
  h26l::deblock_mb(in, planes);
}

}  // namespace dec
