// The simulated lossy decoders: the candidate macroblock in every decoder,
// the luma distortion the rate-distortion decision measures there, and the
// per-picture losses, concealment and reference store.
#include "encoder/simulated_decoders.h"

#include <algorithm>
#include <cstring>

#include "common/deblock.h"
#include "encoder/buffers.h"
#include "encoder/deblock_adapter.h"
#include "encoder/distortion.h"
#include "encoder/global.h"
#include "encoder/motion_refine.h"
#include "encoder/rdopt.h"

namespace enc {

namespace {

// Keeps a luma picture for each simulated decoder, so that mode decisions can count the effect of
// lost macroblocks. For a candidate, simulate_decoder_mb rebuilds the macroblock in dec_mb_luma,
// and simulated_luma_distortion compares it with the source. keep_simulated_candidate copies the
// chosen one to dec_luma before another candidate overwrites it. Once the picture is complete and
// deblocked, update_decoders draws the losses, conceals them and stores the result as a reference
// for later pictures.
int Decoders() { return inp->NumberOfDecoders; }

// The candidate is rebuilt from the decoder's own reference: the copy and
// the P (and SP) inter candidates. All others are taken as the encoder
// reconstructed them.
bool PredictedFromDecoderReference(int mode) {
  // While picture 0 is coded no decoder has stored a reference yet, so nothing can be predicted
  // from one.
  if (img->pic_number == 0) return false;
  return mode == kRDCopy || (img->pic_type != kBPicture && mode >= 1 && mode <= 7);
}

// Copies the current macroblock's 16x16 luma from one picture to another.
void CopyMacroblock(const Array2D<byte>& from, Array2D<byte>& to) {
  for (int j = 0; j < 16; ++j)
    std::memcpy(&to[img->pel_row + j][img->pel_col], &from[img->pel_row + j][img->pel_col], 16);
}

// Sum of squared differences of the current macroblock's luma against the
// source. At most 256 * 255^2, so the decoders' sum fits an int (the
// configuration bounds NumberOfDecoders).
int MacroblockSquaredError(const Array2D<byte>& candidate) {
  return SquaredError(pic->orig_luma, candidate, img->pel_col, img->pel_row, 16, 16);
}

}  // namespace

int next_loss_draw() {
  // The state wraps modulo 2^32 and the draw is its bits 16 to 30, so 0 to 32767. From state 1 the
  // next state is 2745024 and the draw is 41.
  std::uint32_t& x = simdec->random_state;
  x = x * 214013u + 2531011u;
  return static_cast<int>((x >> 16) & 0x7FFF);
}

// Has to run while recon_luma and pred_block still hold the same candidate, before
// simulate_decoder_mb adds this residual to each decoder's own prediction. pred_block is indexed
// column first, the other arrays row first.
void keep_decoder_residual() {
  for (int j = 0; j < 16; ++j)
    for (int i = 0; i < 16; ++i)
      simdec->dec_residual[j][i] = pic->recon_luma[img->pel_row + j][img->pel_col + i] - img->pred_block[i][j];
}

void get_decoder_ref_block(h26l::ConstPlane reference, int block_row, int block_col, int mv_x, int mv_y,
                           Array2D<byte>& out) {
  if (inp->MVResolution == 1) {
    // Positions count eighths of a sample, so a 4x4 block spans 32 units. The quarter-sample
    // branch below uses 16: block column 3 with mv_x -5 starts at 43, which is 10.75 samples.
    const int x0 = 32 * block_col + mv_x, y0 = 32 * block_row + mv_y;
    const int last_x = 8 * img->width - 1, last_y = 8 * img->height - 1;
    for (int j = 0; j < 4; ++j) {
      const int y = std::clamp(y0 + 8 * j, 0, last_y);
      for (int i = 0; i < 4; ++i)
        out[j][i] = static_cast<byte>(h26l::GetEighthPelSample(reference, y, std::clamp(x0 + 8 * i, 0, last_x)));
    }
    return;
  }
  const int x0 = 16 * block_col + mv_x, y0 = 16 * block_row + mv_y;
  // The last of the four samples lies 3 * 4 = 12 grid positions after the first, so testing both
  // ends covers the whole block.
  if (x0 >= 0 && y0 >= 0 && x0 + 12 <= img->mv_clip_x && y0 + 12 <= img->mv_clip_y) {
    // Every position lies in the picture (nearly every vector): the grid
    // as it stands.
    const byte* p = reference.row(y0 + h26l::kUpsampledMargin) + x0 + h26l::kUpsampledMargin;
    for (int j = 0; j < 4; ++j, p += 4 * reference.stride)
      for (int i = 0; i < 4; ++i) out[j][i] = p[4 * i];
    return;
  }
  for (int j = 0; j < 4; ++j) {
    // Each position is clamped by itself, so a block that is partly outside repeats the edge
    // samples and keeps its inner ones.
    const int y = std::clamp(y0 + 4 * j, 0, img->mv_clip_y);
    for (int i = 0; i < 4; ++i)
      out[j][i] = static_cast<byte>(h26l::GetQuarterPelSample(reference, y, std::clamp(x0 + 4 * i, 0, img->mv_clip_x)));
  }
}

void simulate_decoder_mb(int k, int mode, int ref) {
  Array2D<byte>& out = simdec->dec_mb_luma[k];
  if (!PredictedFromDecoderReference(mode)) {
    CopyMacroblock(pic->recon_luma, out);
    return;
  }
  const int slot = ReferenceSlotOf(ref);
  if (mode == kRDCopy) {
    // Zero vectors and no residual: the co-located samples.
    CopyMacroblock(simdec->decref[static_cast<std::size_t>(k)][slot], out);
    return;
  }
  const h26l::ConstPlane reference = simdec->decref_up[static_cast<std::size_t>(k)][slot];
  const int blk_row = img->blk_row, blk_col = img->blk_col, pel_row = img->pel_row, pel_col = img->pel_col;
  Array2D<byte>& block = simdec->dec_block;
  const Array2D<int>& residual = simdec->dec_residual;
  for (int by = 0; by < 4; ++by)
    for (int bx = 0; bx < 4; ++bx) {
      const int block_row = blk_row + by, block_col = blk_col + bx;
      // The columns of block_mv are shifted by four entries against the block columns, hence the +
      // 4.
      get_decoder_ref_block(reference, block_row, block_col, pic->block_mv[0][block_row][block_col + 4],
                            pic->block_mv[1][block_row][block_col + 4], block);
      for (int j = 0; j < 4; ++j) {
        byte* row = out[pel_row + 4 * by + j] + pel_col + 4 * bx;
        const byte* prediction = block[j];
        const int* r = residual[4 * by + j] + 4 * bx;
        // The residual was formed against the encoder's prediction, so added to a decoder's
        // differing one it can leave the sample range: 250 + 10 is clipped to 255.
        for (int i = 0; i < 4; ++i) row[i] = static_cast<byte>(h26l::clip_sample(prediction[i] + r[i]));
      }
    }
}

int simulated_luma_distortion(int mode, int ref) {
  const int decoders = Decoders();
  if (!PredictedFromDecoderReference(mode)) {
    // Every decoder holds the reconstruction: one distortion for all.
    for (int k = 0; k < decoders; ++k) simulate_decoder_mb(k, mode, ref);
    return MacroblockSquaredError(pic->recon_luma);
  }
  int sum = 0;
  for (int k = 0; k < decoders; ++k) {
    simulate_decoder_mb(k, mode, ref);
    sum += MacroblockSquaredError(simdec->dec_mb_luma[k]);
  }
  // The mean is rounded down, and NumberOfDecoders must be at least 1. A macroblock's error is at
  // most 16646400, so an int holds the sum of up to 129 decoders.
  return sum / decoders;
}

void keep_simulated_candidate() {
  for (int k = 0; k < Decoders(); ++k) CopyMacroblock(simdec->dec_mb_luma[k], simdec->dec_luma[k]);
}

void deblock_simulated_decoders() {
  // One input serves all decoders, since the filter decisions come from the encoder's own data;
  // only the luma plane differs.
  const h26l::DeblockInput input = MakeDeblockInput(img);
  for (int k = 0; k < Decoders(); ++k) {
    h26l::DeblockPlanes planes;
    planes.luma = simdec->dec_luma[k].data();
    planes.luma_stride = simdec->dec_luma[k].cols();
    h26l::deblock_mb(input, planes);
  }
}

void draw_loss_pattern(Array2D<byte>& map) {
  // LossRate is a percentage. At 20, draws up to 6553 mean a loss and 6554 does not; at 0 nothing
  // is lost, as the comparison is strict.
  const auto lost = [] { return inp->LossRate > next_loss_draw() * 100.0 / 32767; };
  const int columns = img->width / 16, rows = img->height / 16;
  int slice = -1;
  bool slice_lost = false;
  for (int row = 0; row < rows; ++row)
    for (int column = 0; column < columns; ++column) {
      bool mb_lost;
      if (inp->SliceMode == 0) {
        mb_lost = lost();
      } else {
        const int index = img->mb_data[static_cast<std::size_t>(row * columns + column)].slice_index;
        // One draw decides a whole slice. This relies on slice_index rising by one from 0 in
        // raster order, so that slice equals index again after the increment.
        if (index != slice) {
          slice_lost = lost();
          ++slice;
        }
        mb_lost = slice_lost;
      }
      map[row][column] = mb_lost ? 0 : 1;
    }
}

void conceal_lost_mb(Array2D<byte>& picture, int mb_row, int mb_col, const Array3D<byte>& references) {
  const int x = 16 * mb_col, y = 16 * mb_row;
  // Without an earlier picture to copy from, the lost macroblock becomes flat grey.
  if (img->pic_number == 0) {
    for (int j = 0; j < 16; ++j) std::memset(&picture[y + j][x], 127, 16);
    return;
  }
  const Array2D<byte>& previous = references[ReferenceSlotOf(0)];
  for (int j = 0; j < 16; ++j) std::memcpy(&picture[y + j][x], &previous[y + j][x], 16);
}

void conceal_lost_mbs(Array2D<byte>& picture, const Array2D<byte>& map, const Array3D<byte>& references) {
  for (int row = 0; row < img->height / 16; ++row)
    for (int column = 0; column < img->width / 16; ++column)
      if (map[row][column] == 0) conceal_lost_mb(picture, row, column, references);
}

void store_decoder_reference(const Array2D<byte>& picture, Array3D<byte>& references) {
  references[img->pic_number % img->ref_slot_count].copy_from(picture);
}

void update_decoders() {
  const bool b_picture = img->pic_type == kBPicture;
  const int slot = img->pic_number % img->ref_slot_count;
  for (int k = 0; k < Decoders(); ++k) {
    // The pattern is drawn for B pictures too, although it is not applied to them, so they also
    // advance the random sequence.
    draw_loss_pattern(simdec->loss_map);
    if (b_picture) continue;
    Array3D<byte>& references = simdec->decref[static_cast<std::size_t>(k)];
    // Concealment must precede the store: later pictures predict from the damaged and repaired
    // picture, and the store may overwrite the slot that concealment copies from.
    conceal_lost_mbs(simdec->dec_luma[k], simdec->loss_map, references);
    store_decoder_reference(simdec->dec_luma[k], references);
    const h26l::ConstPlane stored = references[slot];
    // Both forms of the slot are renewed together, because copy candidates read decref and those
    // with vectors read decref_up.
    h26l::Plane upsampled = simdec->decref_up[static_cast<std::size_t>(k)][slot];
    if (inp->MVResolution == 1)
      h26l::interpolate_eighth_pel_luma(stored, upsampled, refpic->interp_buffer);
    else
      h26l::interpolate_quarter_pel_luma(stored, upsampled, refpic->interp_buffer);
  }
}

}  // namespace enc
