// The B-picture steps of macroblock decoding: the motion set-up of a B
// macroblock and its reconstruction (the motion elements are read with the
// other elements, decoder/macroblock.cpp). B pictures never change block_mv
// or ref_index_map: they hold the vectors and references of the backward
// reference, from which the direct blocks take theirs for the whole picture.
#include "decoder/macroblock_b.h"

#include "common/bframe_prediction.h"
#include "decoder/image.h"
#include "decoder/picture.h"
#include "decoder/reconstruct.h"

namespace dec {

namespace {

MacroblockData& current_mb(ImageState* img) { return img->mb_data[static_cast<std::size_t>(img->current_mb_nr)]; }

void zero_vectors(Array3D<int>& mv, const ImageState* img) {
  for (int x = 0; x < 4; ++x)
    for (int y = 0; y < 4; ++y) {
      int* v = mv[img->blk_col + x + 4][img->blk_row + y];
      v[0] = v[1] = 0;
    }
}

// The co-located reference of 4x4 block (col, row), -1 intra. A reference
// number the reference map can only hold from a valid stream (the P
// pictures' readers refuse others) is checked once more, as it indexes the
// temporal references.
int colocated_reference(const ImageState* img, int col, int row) {
  const int ref = buffers.ref_index_map[row][col];
  return ref < static_cast<int>(buffers.last_P_no.size()) ? ref : -1;
}

// The direct vectors of the macroblock's 16 blocks, scaled from the
// co-located vectors by the 8-bit temporal distances.
void set_direct_vectors(ImageState* img) {
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      const int col = img->blk_col + x, row = img->blk_row + y;
      const int ref = colocated_reference(img, col, row);
      const int* v = img->block_mv[col + 4][row];
      const int ref_tr = ref < 0 ? 0 : buffers.last_P_no[static_cast<std::size_t>(ref)];
      const h26l::DirectVectors d = h26l::direct_mode_vectors_at(ref, v[0], v[1], img->tr, sequence.prev_p_tr, ref_tr);
      int* f = img->direct_fwd_mv[col + 4][row];
      int* b = img->direct_bwd_mv[col + 4][row];
      for (int c = 0; c < 2; ++c) {
        f[c] = d.fwd[c];
        b[c] = d.bwd[c];
      }
    }
}

// The forward slot of each 4x4 block of the macroblock: the slot before the
// macroblock's (the backward reference's unless a reference number was
// read), for direct blocks the slot of the co-located block's reference.
void forward_slots(ImageState* img, int (&slots)[16]) {
  const MacroblockData& mb = current_mb(img);
  for (int k = 0; k < 16; ++k) {
    if (img->imod == kDirect) {
      const int ref = colocated_reference(img, img->blk_col + k % 4, img->blk_row + k / 4);
      slots[k] = h26l::floor_mod(img->pic_number - 1 - (ref < 0 ? 0 : ref), img->ref_slot_count);
    } else {
      slots[k] = h26l::floor_mod(mb.ref_slot - 1, img->ref_slot_count);
    }
  }
}

}  // namespace

void ResetMacroblockMotionB(ImageState* img) {
  MacroblockData& mb = current_mb(img);
  mb.ref_slot = img->ref_slot;
  mb.ref_no = 0;
  for (Array3D<int>* mv : {&img->fwd_mv, &img->bwd_mv, &img->direct_fwd_mv, &img->direct_bwd_mv})
    zero_vectors(*mv, img);
  const int forward = img->imod == kForward || img->imod == kBidirect ? 0 : -1;
  const int backward = img->imod == kBackward || img->imod == kBidirect ? 0 : -1;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      img->intra_mode_map[img->blk_col + x + 1][img->blk_row + y + 1] = 0;
      img->fwd_ref_index_map[img->blk_row + y][img->blk_col + x] = forward;
      img->bwd_ref_index_map[img->blk_row + y][img->blk_col + x] = backward;
    }
}

int ReconstructMacroblockB(ImageState* img) {
  // Intra macroblocks are rebuilt as in every picture type (B pictures never
  // clear intra_mb, so their neighbours are those of the slice).
  if (is_intra_class(img->imod)) return ReconstructMacroblock(img);

  if (img->imod == kDirect) set_direct_vectors(img);
  int slots[16];
  forward_slots(img, slots);
  const h26l::BVectors vectors =
      img->imod == kDirect
          ? h26l::BVectors{h26l::MvFieldRef::ColumnMajor(img->direct_fwd_mv),
                           h26l::MvFieldRef::ColumnMajor(img->direct_bwd_mv)}
          : h26l::BVectors{h26l::MvFieldRef::ColumnMajor(img->fwd_mv), h26l::MvFieldRef::ColumnMajor(img->bwd_mv)};

  h26l::BReferences luma;
  for (int k = 0; k < 16; ++k) luma.forward[k] = buffers.ref_luma[slots[k]];
  luma.backward = buffers.ref_luma[img->ref_slot];
  h26l::predict_luma_b(img->imod, luma, vectors, img->mv_resolution, img->blk_col, img->blk_row, img->pred_block);
  reconstruct_inter_luma(img);

  for (int uv = 0; uv < 2; ++uv) {
    auto plane = [img, uv](int slot) {
      const Array2D<byte>& p = buffers.mcef[static_cast<std::size_t>(slot)][uv];
      return h26l::ConstPlane(p.data(), p.cols(), img->chroma_width, img->chroma_height);
    };
    h26l::BReferences chroma;
    for (int k = 0; k < 16; ++k) chroma.forward[k] = plane(slots[k]);
    chroma.backward = plane(img->ref_slot);
    h26l::predict_chroma_b(img->imod, chroma, vectors, img->mv_resolution, img->chroma_col, img->chroma_row,
                           img->pred_block);
    reconstruct_inter_chroma(img, uv);
  }
  return 0;
}

}  // namespace dec
