/*
 * Runs the shared h26l kernels on the current macroblock, taking positions, quantisers and work
 * arrays from the image state. Intra prediction reads finished neighbouring samples from
 * recon_luma and fills pred_block, which the transforms then combine with coef into recon4x4, so
 * prediction has to come first. Only copy_luma4x4_sp stores its result in the picture itself; the
 * other luma reconstructions stop at recon4x4.
 */
#include "decoder/block_ops.h"

#include <cstdio>

#include "common/intra_pred.h"
#include "common/kernels.h"
#include "common/transform.h"
#include "decoder/image.h"

namespace dec {

namespace {

const MacroblockData& current_mb(const ImageState* img) {
  return img->mb_data[static_cast<std::size_t>(img->current_mb_nr)];
}

void report_illegal_mode(int mode) { std::printf("Error: illegal prediction mode input: %d\n", mode); }

}  // namespace

int predict_intra4x4(ImageState* img, int ioff, int joff, int block_x, int block_y) {
  // The map has a border entry before the first column and row: block (0, 0) has its mode at
  // [1][1], the block above at [1][0] and the left one at [0][1]. A negative entry means that the
  // neighbour may not be used for prediction.
  const int mode = img->intra_mode_map[block_x + 1][block_y + 1];
  const bool up = img->intra_mode_map[block_x + 1][block_y] >= 0;
  const bool left = img->intra_mode_map[block_x][block_y + 1] >= 0;
  if (!h26l::predict_intra4x4(buffers.recon_luma.data(), buffers.recon_luma.cols(), img->pel_col + ioff,
                              img->pel_row + joff, up, left, mode, img->pred_block, ioff, joff)) {
    report_illegal_mode(mode);
    return 1;
  }
  return 0;
}

int predict_intra16x16(ImageState* img, int mode) {
  // The neighbour links hold exactly the edges intra prediction may use:
  // same slice and, with constrained intra prediction, intra coded.
  const MacroblockData& mb = current_mb(img);
  const bool up = mb.neighbours[0][1] != nullptr;
  const bool left = mb.neighbours[1][0] != nullptr;
  if (!h26l::predict_intra16x16(buffers.recon_luma.data(), buffers.recon_luma.cols(), img->pel_col, img->pel_row, up,
                                left, mode, img->pred_block)) {
    report_illegal_mode(mode);
    return 1;
  }
  return 0;
}

void inverse_transform4x4(ImageState* img, int ioff, int joff, int bcol, int brow) {
  h26l::transform_kernels().inverse4x4(img->coef[bcol][brow], img->pred_block, ioff, joff, img->recon4x4);
}

void inverse_transform_luma_dc(ImageState* img) { h26l::inverse_transform_luma_dc(img->coef, img->qp); }

void reconstruct_luma4x4_sp(ImageState* img, int ioff, int joff, int bcol, int brow) {
  h26l::sp_reconstruct_luma4x4(img->coef[bcol][brow], img->pred_block, ioff, joff, img->qp, img->qp_sp, img->recon4x4);
}

void copy_luma4x4_sp(ImageState* img, int ioff, int joff) {
  h26l::sp_copy_luma4x4(img->pred_block, ioff, joff, img->qp_sp, img->recon4x4);
  // The picture is indexed row first, while the offsets come column first.
  h26l::store4x4(img->recon4x4, &buffers.recon_luma[img->pel_row + joff][img->pel_col + ioff],
                 buffers.recon_luma.cols());
}

void requant_chroma_sp(ImageState* img, int c0) {
  h26l::sp_requantise_chroma(img->coef, c0, img->pred_block, img->qp, img->qp_sp);
}

}  // namespace dec
