// Fills the shared filter's input from the encoder's records.
#include "encoder/deblock_adapter.h"

#include "encoder/buffers.h"
#include "encoder/global.h"

namespace enc {

namespace {

h26l::DeblockMacroblock FilterFacts(const MacroblockData& mb) {
  h26l::DeblockMacroblock facts;
  facts.intra_kind = mb.intra_kind;
  facts.qp = mb.qp;
  facts.coded_blocks = mb.coded_blocks;
  return facts;
}

void Vector(const Array3D<int>& vectors, int row, int col, int out[2]) {
  out[0] = vectors[0][row][col + 4];
  out[1] = vectors[1][row][col + 4];
}

}  // namespace

h26l::DeblockInput MakeDeblockInput(const ImageState* image) {
  h26l::DeblockInput in;
  in.sp_picture = image->pic_subtype == 3;
  in.b_picture = image->pic_type == 2;
  in.current_direct = in.b_picture && image->imod == 6;
  in.blk_row = image->blk_row;
  in.blk_col = image->blk_col;
  const int n = image->current_mb_nr;
  in.current = FilterFacts(image->mb_data[static_cast<std::size_t>(n)]);
  if (image->blk_col > 0) in.left = FilterFacts(image->mb_data[static_cast<std::size_t>(n - 1)]);
  if (image->blk_row > 0) in.upper = FilterFacts(image->mb_data[static_cast<std::size_t>(n - image->width / 16)]);

  // Blocks (bx, by) for bx, by = -1..3 relative to the macroblock, except the
  // corner; those outside the picture are never compared.
  for (int by = -1; by < 4; ++by)
    for (int bx = -1; bx < 4; ++bx) {
      if ((bx < 0 && by < 0) || (bx < 0 && image->blk_col == 0) || (by < 0 && image->blk_row == 0)) continue;
      const int row = image->blk_row + by, col = image->blk_col + bx;
      h26l::DeblockBlockMotion& m = in.motion[1 + by][1 + bx];
      if (in.b_picture) {
        Vector(fwd_mv, row, col, m.fwd);
        Vector(bwd_mv, row, col, m.bwd);
        Vector(direct_fwd_mv, row, col, m.direct_fwd);
        Vector(direct_bwd_mv, row, col, m.direct_bwd);
      } else {
        Vector(block_mv, row, col, m.mv);
        m.ref = ref_index_map[row][col];
      }
    }
  return in;
}

void deblock_mb(const ImageState* image, Array2D<byte>& luma, Array3D<byte>* chroma) {
  h26l::DeblockPlanes planes;
  planes.luma = luma.data();
  planes.luma_stride = luma.cols();
  if (chroma) {
    planes.u = (*chroma)[0].data();
    planes.v = (*chroma)[1].data();
    planes.chroma_stride = (*chroma)[0].cols();
  }
  h26l::deblock_mb(MakeDeblockInput(image), planes);
}

}  // namespace enc
