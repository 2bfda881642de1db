/*
 * Bridges the decoder's per-picture state and the shared transform and prediction kernels. Intra
 * prediction derives edge availability from the image state and fills pred_block, which the
 * inverse transform then adds to a coefficient block to give recon4x4. The SP paths instead
 * transform pred_block forward, merge it with the residual as coefficients, requantise the sum and
 * invert it with no prediction added. Prediction therefore has to be in pred_block before any
 * reconstruction call.
 */
#include "decoder/block_ops.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "common/intra_pred.h"
#include "common/quant_tables.h"
#include "common/transform.h"

namespace dec {

namespace {

using Wide = std::int64_t;

int saturate32(Wide v) {
  return static_cast<int>(std::clamp<Wide>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

const MacroblockData& current_mb(const ImageState* img) {
  return img->mb_data[static_cast<std::size_t>(img->current_mb_nr)];
}

void report_illegal_mode(int mode) { std::printf("Error: illegal prediction mode input: %d\n", mode); }

// The factor that carries a level at quantiser q over to quantiser qs.
Wide sp_scale(int q, int qs) {
  // Adding half the divisor rounds the quotient to nearest. With q equal to qs the result is
  // exactly 2^20, so requant returns a level unchanged when the prediction term is zero.
  return (Wide{h26l::QuantTable[qs]} * (Wide{1} << h26l::kQuantShift) + h26l::QuantTable[q] / 2) /
         h26l::QuantTable[q];
}

// Rounds a value in units of 2^20 to a level, keeping its sign.
Wide requant(Wide v) {
  // The shift works on the magnitude, so v and -v round alike; shifting a negative value directly
  // would round towards minus infinity.
  const Wide magnitude = (std::llabs(v) + h26l::kQuantHalfScale) >> h26l::kQuantShift;
  return v > 0 ? magnitude : -magnitude;
}

// A level at quantiser q together with the transformed prediction p,
// requantised and dequantised at qs.
int requantise(int coefficient, Wide p, int q, int qs) {
  // The coefficient comes in already multiplied by DequantTable[q], and this division recovers its
  // level. Both summands on the next line then share the 2^20 scale.
  const Wide level = coefficient / h26l::DequantTable[q];
  return saturate32(requant(h26l::QuantTable[qs] * p + level * sp_scale(q, qs)) * h26l::DequantTable[qs]);
}

// The forward transform of the 4x4 prediction at (ioff, joff) of pred_block.
void transformed_prediction(const ImageState* img, int ioff, int joff, h26l::Block4x4& p) {
  for (int x = 0; x < 4; ++x)
    for (int y = 0; y < 4; ++y) p[x][y] = img->pred_block[ioff + x][joff + y];
  h26l::forward_transform4x4(p);
}

// Inverse transform of coef without prediction.
void inverse_transform_alone(const h26l::Block4x4& coef, h26l::Block4x4& out) {
  // The prediction is already contained in the SP coefficients, so a zero block is passed to keep
  // it from being added twice.
  static const h26l::MacroblockBlock kNoPrediction = {};
  h26l::inverse_transform4x4(coef, kNoPrediction, 0, 0, out);
}

}  // namespace

int ApplySign(int a, int b) {
  const int magnitude = a < 0 ? -a : a;
  return b > 0 ? magnitude : -magnitude;
}

int predict_intra4x4(ImageState* img, int ioff, int joff, int block_x, int block_y) {
  const int mode = img->intra_mode_map[block_x + 1][block_y + 1];
  // The map is shifted by one in both directions, leaving index 0 as a border: block (0, 0) looks
  // up at [1][0] and left at [0][1]. A negative entry marks a neighbour that can't be used.
  const bool up = img->intra_mode_map[block_x + 1][block_y] >= 0;
  const bool left = img->intra_mode_map[block_x][block_y + 1] >= 0;
  if (!h26l::predict_intra4x4(recon_luma.data(), recon_luma.cols(), img->pel_col + ioff, img->pel_row + joff, up, left,
                              mode, img->pred_block, ioff, joff)) {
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
  if (!h26l::predict_intra16x16(recon_luma.data(), recon_luma.cols(), img->pel_col, img->pel_row, up, left, mode,
                                img->pred_block)) {
    report_illegal_mode(mode);
    return 1;
  }
  return 0;
}

void inverse_transform4x4(ImageState* img, int ioff, int joff, int bcol, int brow) {
  h26l::inverse_transform4x4(img->coef[bcol][brow], img->pred_block, ioff, joff, img->recon4x4);
}

void inverse_transform_luma_dc(ImageState* img) { h26l::inverse_transform_luma_dc(img->coef, img->qp); }

// Overwrites the coefficient block in place, so it must run once per block. The result stays in
// recon4x4 and is not stored in the picture here, unlike in copy_luma4x4_sp.
void reconstruct_luma4x4_sp(ImageState* img, int ioff, int joff, int bcol, int brow) {
  h26l::Block4x4 p;
  transformed_prediction(img, ioff, joff, p);
  h26l::Block4x4& coef = img->coef[bcol][brow];
  for (int x = 0; x < 4; ++x)
    for (int y = 0; y < 4; ++y) coef[x][y] = requantise(coef[x][y], p[x][y], img->qp, img->qp_sp);
  inverse_transform_alone(coef, img->recon4x4);
}

void copy_luma4x4_sp(ImageState* img, int ioff, int joff) {
  h26l::Block4x4 p;
  transformed_prediction(img, ioff, joff, p);
  const int qs = img->qp_sp;
  for (int x = 0; x < 4; ++x)
    for (int y = 0; y < 4; ++y) {
      // The same rounding as requantise with a zero residual level; img->coef is neither read nor
      // changed.
      const Wide level = (std::llabs(Wide{p[x][y]}) * h26l::QuantTable[qs] + h26l::kQuantHalfScale) >> h26l::kQuantShift;
      p[x][y] = saturate32((p[x][y] > 0 ? level : -level) * h26l::DequantTable[qs]);
    }
  inverse_transform_alone(p, img->recon4x4);
  h26l::store4x4(img->recon4x4, &recon_luma[img->pel_row + joff][img->pel_col + ioff], recon_luma.cols());
}

void requant_chroma_sp(ImageState* img, int c0) {
  const int cq = h26l::ChromaQPTable[img->qp];
  const int cqs = h26l::ChromaQPTable[img->qp_sp];
  // The quadrants top-left, top-right, bottom-left, bottom-right.
  h26l::Block4x4 p[4];
  int(*blocks[4])[4] = {img->coef[c0][4], img->coef[c0 + 1][4], img->coef[c0][5], img->coef[c0 + 1][5]};
  // All four transforms must be taken before pred_block is cleared below. For example, i = 2 reads
  // offset (0, 4), the bottom-left quadrant.
  for (int i = 0; i < 4; ++i) transformed_prediction(img, 4 * (i % 2), 4 * (i / 2), p[i]);
  for (int x = 0; x < 8; ++x)
    for (int y = 0; y < 8; ++y) img->pred_block[x][y] = 0;

  const int dc_prediction[4] = {p[0][0][0], p[1][0][0], p[2][0][0], p[3][0][0]};
  int m[4];
  h26l::transform_chroma_dc(dc_prediction, m);
  const Wide scale = sp_scale(cq, cqs);
  int d[4];
  // The DC entries are still plain levels here, so they are scaled without the division by
  // DequantTable that requantise applies to the other coefficients.
  for (int k = 0; k < 4; ++k)
    d[k] = saturate32(requant(Wide{h26l::QuantTable[cqs]} * m[k] + Wide{blocks[k][0][0]} * scale) *
                      h26l::DequantTable[cqs]);
  // The same 2x2 transform serves as its own inverse up to scale, turning the four requantised
  // values back into one DC per block.
  int dc[4];
  h26l::transform_chroma_dc(d, dc);

  for (int i = 0; i < 4; ++i) {
    // Position (0, 0) is skipped because its value comes from the 2x2 path; requantising it here
    // as well would apply the quantiser twice.
    for (int x = 0; x < 4; ++x)
      for (int y = 0; y < 4; ++y)
        if (x != 0 || y != 0) blocks[i][x][y] = requantise(blocks[i][x][y], p[i][x][y], cq, cqs);
    blocks[i][0][0] = dc[i];
  }
}

}  // namespace dec
