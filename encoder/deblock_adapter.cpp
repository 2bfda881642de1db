// Fills the shared filter's input from the encoder's records.
#include "encoder/deblock_adapter.h"

#include "common/mv_predict.h"
#include "encoder/buffers.h"
#include "encoder/global.h"

namespace enc {

namespace {

void CopyVector(const h26l::MvFieldRef& vectors, int col, int row, int out[2]) {
  out[0] = vectors.at(col, row, 0);
  out[1] = vectors.at(col, row, 1);
}

}  // namespace

// Only the flags and the position are set here. The per-macroblock and per-block data go in
// through the two callbacks, which fill_deblock_neighbourhood receives together with the
// macroblock number and the row length.
h26l::DeblockInput MakeDeblockInput(const ImageState* image) {
  h26l::DeblockInput in;
  in.sp_picture = image->pic_subtype == kSubtypeSP;
  in.b_picture = image->pic_type == kBPicture;
  // The imod test is tied to b_picture, so outside B pictures the flag is false whatever imod
  // holds.
  in.current_direct = in.b_picture && image->imod == kDirect;
  in.blk_row = image->blk_row;
  in.blk_col = image->blk_col;
  auto facts_of = [image](int n) {
    const MacroblockData& mb = image->mb_data[static_cast<std::size_t>(n)];
    h26l::DeblockMacroblock facts;
    facts.intra_kind = mb.intra_kind;
    facts.qp = mb.qp;
    facts.coded_blocks = mb.coded_blocks;
    return facts;
  };
  using h26l::MvFieldRef;
  // Each picture kind fills only its own members of m: four vectors and no ref in B pictures, one
  // vector and its reference index otherwise.
  auto motion_of = [b_picture = in.b_picture](int col, int row, h26l::DeblockBlockMotion& m) {
    if (b_picture) {
      CopyVector(MvFieldRef::ComponentMajor(pic->fwd_mv), col, row, m.fwd);
      CopyVector(MvFieldRef::ComponentMajor(pic->bwd_mv), col, row, m.bwd);
      CopyVector(MvFieldRef::ComponentMajor(pic->direct_fwd_mv), col, row, m.direct_fwd);
      CopyVector(MvFieldRef::ComponentMajor(pic->direct_bwd_mv), col, row, m.direct_bwd);
    } else {
      CopyVector(MvFieldRef::ComponentMajor(pic->block_mv), col, row, m.mv);
      m.ref = pic->ref_index_map[row][col];
    }
  };
  // The row length is passed in macroblocks: a width of 176 gives 11.
  h26l::fill_deblock_neighbourhood(in, image->current_mb_nr, image->width / 16, facts_of, motion_of);
  return in;
}

void deblock_mb(const ImageState* image, Array2D<byte>& luma, Array3D<byte>* chroma) {
  h26l::DeblockPlanes planes;
  planes.luma = luma.data();
  planes.luma_stride = luma.cols();
  if (chroma) {
    planes.u = (*chroma)[0].data();
    planes.v = (*chroma)[1].data();
    // The stride is taken from the U plane alone, so the V plane must have the same number of
    // columns.
    planes.chroma_stride = (*chroma)[0].cols();
  }
  h26l::deblock_mb(MakeDeblockInput(image), planes);
}

}  // namespace enc
