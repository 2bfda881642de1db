// Reconstruction of the macroblocks of I, P and SP pictures into recon_luma
// and recon_chroma: copies of skipped macroblocks, intra 4x4, intra 16x16 and
// P inter macroblocks with their residual, and the SP requantisation.
#include "decoder/reconstruct.h"

#include <cstring>

#include "common/intra_pred.h"
#include "common/motion_comp.h"
#include "common/transform.h"
#include "decoder/block_ops.h"
#include "decoder/image.h"

namespace dec {

namespace {

MacroblockData& current_mb(ImageState* img) { return img->mb_data[static_cast<std::size_t>(img->current_mb_nr)]; }

// Copies the co-located luma and chroma of reference slot r into the picture.
void copy_colocated(ImageState* img, int r, int pel_col, int pel_row) {
  const Array2D<byte>& luma = buffers.ref_luma[r];
  for (int y = 0; y < 16; ++y) std::memcpy(&buffers.recon_luma[pel_row + y][pel_col], &luma[pel_row + y][pel_col], 16);
  for (int uv = 0; uv < 2; ++uv) {
    const Array2D<byte>& chroma = buffers.mcef[static_cast<std::size_t>(r)][uv];
    for (int y = 0; y < 8; ++y)
      std::memcpy(&buffers.recon_chroma[uv][pel_row / 2 + y][pel_col / 2], &chroma[pel_row / 2 + y][pel_col / 2], 8);
  }
}

void store_recon4x4_luma(ImageState* img, int ioff, int joff) {
  h26l::store4x4(img->recon4x4, &buffers.recon_luma[img->pel_row + joff][img->pel_col + ioff],
                 buffers.recon_luma.cols());
}

void store_recon4x4_chroma(ImageState* img, int uv, int xoff, int yoff) {
  h26l::store4x4(img->recon4x4, &buffers.recon_chroma[uv][img->chroma_row + yoff][img->chroma_col + xoff],
                 buffers.recon_chroma[uv].cols());
}

// Bilinear chroma prediction of component uv of an inter macroblock from
// reference slot r into pred_block(0..7, 0..7), or with `to_picture`
// straight into recon_chroma (a component without levels).
void predict_chroma_inter(ImageState* img, int uv, int r, bool to_picture) {
  const Array2D<byte>& ref = buffers.mcef[static_cast<std::size_t>(r)][uv];
  const h26l::ConstPlane plane(ref.data(), ref.cols(), img->chroma_width, img->chroma_height);
  const h26l::MvFieldRef vectors = h26l::MvFieldRef::ColumnMajor(img->block_mv);
  if (to_picture)
    h26l::predict_chroma_block(plane, img->mv_resolution, img->chroma_col, img->chroma_row, vectors,
                               &buffers.recon_chroma[uv][img->chroma_row][img->chroma_col],
                               buffers.recon_chroma[uv].cols());
  else
    h26l::predict_chroma_block(plane, img->mv_resolution, img->chroma_col, img->chroma_row, vectors, img->pred_block);
}

// Stores the w x h samples of pred_block at (xoff, yoff) unchanged at dst:
// the reconstruction of a block without levels (the inverse transform of a
// zero block adds nothing to a prediction of samples). Whole macroblocks or
// components without levels are predicted straight into the picture.
void store_prediction(const ImageState* img, int xoff, int yoff, int w, int h, byte* dst, int stride) {
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) dst[y * stride + x] = static_cast<byte>(img->pred_block[xoff + x][yoff + y]);
}

// Inverse transforms and stores the four 4x4 blocks of chroma component uv.
void reconstruct_chroma_blocks(ImageState* img, int uv) {
  for (int yoff = 0; yoff < 8; yoff += 4) {
    for (int xoff = 0; xoff < 8; xoff += 4) {
      inverse_transform4x4(img, xoff, yoff, 2 * uv + xoff / 4, 4 + yoff / 4);
      store_recon4x4_chroma(img, uv, xoff, yoff);
    }
  }
}

// Whether the 4x4 blocks (bx .. bx + w - 1, by .. by + h - 1) of the
// macroblock share one vector.
bool one_vector(const ImageState* img, int bx, int by, int w, int h) {
  return h26l::vectors_agree(h26l::MvFieldRef::ColumnMajor(img->block_mv), img->blk_col + bx, img->blk_row + by, w, h);
}

// The luma prediction of a P inter macroblock from reference slot r into
// pred_block, or with `to_picture` straight into recon_luma (a macroblock
// without luma levels), for each block of 4x4 blocks that shares a vector at
// once: the whole macroblock, its halves, its quarters, else its 4x4 blocks.
void predict_luma_inter(ImageState* img, int r, bool to_picture) {
  auto predict = [&](int bx, int by, int w, int h) {
    const int* v = &img->block_mv[img->blk_col + bx + 4][img->blk_row + by][0];
    const int x = img->pel_col + 4 * bx;
    const int y = img->pel_row + 4 * by;
    if (to_picture)
      h26l::predict_luma_partition(buffers.ref_luma[r], img->mv_resolution, x, y, v[0], v[1], 4 * w, 4 * h,
                                   &buffers.recon_luma[y][x], buffers.recon_luma.cols());
    else
      h26l::predict_luma_partition(buffers.ref_luma[r], img->mv_resolution, x, y, v[0], v[1], 4 * w, 4 * h,
                                   img->pred_block, 4 * bx, 4 * by);
  };
  if (one_vector(img, 0, 0, 4, 4)) return predict(0, 0, 4, 4);
  if (one_vector(img, 0, 0, 4, 2) && one_vector(img, 0, 2, 4, 2)) {
    predict(0, 0, 4, 2);
    return predict(0, 2, 4, 2);
  }
  if (one_vector(img, 0, 0, 2, 4) && one_vector(img, 2, 0, 2, 4)) {
    predict(0, 0, 2, 4);
    return predict(2, 0, 2, 4);
  }
  for (int by = 0; by < 4; by += 2)
    for (int bx = 0; bx < 4; bx += 2) {
      if (one_vector(img, bx, by, 2, 2)) {
        predict(bx, by, 2, 2);
        continue;
      }
      for (int k = 0; k < 4; ++k) predict(bx + (k & 1), by + (k >> 1), 1, 1);
    }
}

}  // namespace

void reconstruct_inter_luma(ImageState* img) {
  const MacroblockData& mb = current_mb(img);
  const int stride = buffers.recon_luma.cols();
  for (int by = 0; by < 4; ++by) {
    for (int bx = 0; bx < 4; ++bx) {
      const int ioff = 4 * bx;
      const int joff = 4 * by;
      if (((mb.coded_blocks >> (bx + 4 * by)) & 1) == 0) {
        store_prediction(img, ioff, joff, 4, 4, &buffers.recon_luma[img->pel_row + joff][img->pel_col + ioff], stride);
        continue;
      }
      inverse_transform4x4(img, ioff, joff, bx, by);
      store_recon4x4_luma(img, ioff, joff);
    }
  }
}

void reconstruct_inter_chroma(ImageState* img, int uv) {
  if (((current_mb(img).coded_blocks >> (16 + 4 * uv)) & 0xF) == 0) {
    store_prediction(img, 0, 0, 8, 8, &buffers.recon_chroma[uv][img->chroma_row][img->chroma_col],
                     buffers.recon_chroma[uv].cols());
    return;
  }
  reconstruct_chroma_blocks(img, uv);
}

void DecodeSkippedMacroblock(ImageState* img, InputSettings*) {
  const int r = current_mb(img).ref_slot;
  // A zero vector at a full-sample position: the prediction is the reference itself.
  copy_colocated(img, r, img->pel_col, img->pel_row);
  if (!is_sp_picture(img->pic_type)) return;

  for (int x = 0; x < 16; ++x)
    for (int y = 0; y < 16; ++y) img->pred_block[x][y] = buffers.recon_luma[img->pel_row + y][img->pel_col + x];
  for (int joff = 0; joff < 16; joff += 4)
    for (int ioff = 0; ioff < 16; ioff += 4) copy_luma4x4_sp(img, ioff, joff);

  for (int uv = 0; uv < 2; ++uv) {
    for (int x = 0; x < 8; ++x)
      for (int y = 0; y < 8; ++y)
        img->pred_block[x][y] = buffers.recon_chroma[uv][img->chroma_row + y][img->chroma_col + x];
    for (int bx = 0; bx < 4; ++bx)
      for (int by = 4; by < 6; ++by)
        for (auto& line : img->coef[bx][by])
          for (int& c : line) c = 0;
    requant_chroma_sp(img, 2 * uv);
    reconstruct_chroma_blocks(img, uv);
  }
}

int ReconstructMacroblock(ImageState* img) {
  MacroblockData& mb = current_mb(img);
  const int r = mb.ref_slot;
  const bool sp_inter = is_sp_picture(img->pic_type) && mb.mb_class == kInterP;
  if (mb.mb_class == kIntra16x16) predict_intra16x16(img, mb.intra_modes[0]);
  // In P inter macroblocks the coded-block bits mark exactly the blocks
  // with levels: the others are their prediction.
  const bool p_inter = mb.mb_class == kInterP && !sp_inter;
  const bool luma_levels = (mb.coded_blocks & 0xFFFF) != 0;
  if (mb.mb_class == kInterP) predict_luma_inter(img, r, p_inter && !luma_levels);
  if (p_inter) {
    if (luma_levels) reconstruct_inter_luma(img);
  } else {
    for (int by = 0; by < 4; ++by) {
      for (int bx = 0; bx < 4; ++bx) {
        const int ioff = 4 * bx;
        const int joff = 4 * by;
        if (mb.mb_class == kIntra4x4) {
          if (predict_intra4x4(img, ioff, joff, img->blk_col + bx, img->blk_row + by) != 0) return 1;
        }
        if (sp_inter)
          reconstruct_luma4x4_sp(img, ioff, joff, bx, by);
        else
          inverse_transform4x4(img, ioff, joff, bx, by);
        store_recon4x4_luma(img, ioff, joff);
      }
    }
  }

  const bool intra = is_intra_class(img->imod);
  const bool up = mb.neighbours[0][1] != nullptr;
  const bool left = mb.neighbours[1][0] != nullptr;
  for (int uv = 0; uv < 2; ++uv) {
    const int chroma_levels = (mb.coded_blocks >> (16 + 4 * uv)) & 0xF;
    if (p_inter && chroma_levels == 0) {
      predict_chroma_inter(img, uv, r, true);
      continue;
    }
    if (intra)
      h26l::predict_chroma_dc(buffers.recon_chroma[uv].data(), buffers.recon_chroma[uv].cols(), img->chroma_col,
                              img->chroma_row, up, left, img->pred_block);
    else
      predict_chroma_inter(img, uv, r, false);
    if (sp_inter) requant_chroma_sp(img, 2 * uv);
    reconstruct_chroma_blocks(img, uv);
  }
  return 0;
}

}  // namespace dec
