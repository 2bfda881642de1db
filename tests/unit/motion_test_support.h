// Shared set-up of the motion search tests: an encoder with its picture
// buffers and search state, reference pictures stored into slots, and smooth
// or uniform test pictures.
#pragma once

#include <cmath>

#include "common/interpolation.h"
#include "encoder/buffers.h"
#include "encoder/global.h"
#include "encoder/motion_search.h"
#include "encoder/reference.h"
#include "encoder_test_support.h"

namespace motion_test {

using h26l::Array2D;
using h26l::byte;

struct Settings {
  int width = 64;
  int height = 64;
  int refs = 1;
  int additional = 0;
  int search_range = 8;
  int restrict_range = 2;
  int resolution = 0;  // MVResolution
  int hadamard = 0;
  int b_frames = 0;
};

inline void SetMacroblock(int mb_col, int mb_row) {
  using namespace enc;
  img->mb_col = mb_col;
  img->mb_row = mb_row;
  img->current_mb_nr = mb_row * (img->width / 16) + mb_col;
  img->blk_col = 4 * mb_col;
  img->blk_row = 4 * mb_row;
  img->pel_col = 16 * mb_col;
  img->pel_row = 16 * mb_row;
  ResetSearchSetupDone();
}

// An encoder ready to search P macroblocks of picture 1 (one usable
// reference, QP 0), all block types enabled, at macroblock (0, 0).
inline void SetUpSearch(const Settings& s) {
  using namespace enc;
  enc_test::ResetEncoder();
  inp->SourceWidth = s.width;
  inp->SourceHeight = s.height;
  inp->NumberRefereceFrames = s.refs;
  inp->AdditionalReferenceFrame = s.additional;
  inp->SearchRange = s.search_range;
  inp->RestrictSearchRange = s.restrict_range;
  inp->MVResolution = s.resolution;
  inp->UseHadamard = s.hadamard;
  inp->NumberBFrames = s.b_frames;
  inp->NumberofLeakyBuckets = 2;
  static constexpr int kShapes[8][2] = {{0, 0}, {16, 16}, {16, 8}, {8, 16}, {8, 8}, {8, 4}, {4, 8}, {4, 4}};
  for (int t = 0; t < 8; ++t) {
    inp->block_size[t][0] = kShapes[t][0];
    inp->block_size[t][1] = kShapes[t][1];
  }
  init_img();
  get_mem4global_buffers();
  InitializeFastFullIntegerSearch(s.search_range);
  img->pic_type = 1;
  img->pic_subtype = 1;
  img->pic_number = 1;
  img->usable_refs = 1;
  img->qp = 0;
  pic->ref_index_map.fill(-1);
  SetMacroblock(0, 0);
}

// Enables only the listed block types.
inline void EnableOnly(std::initializer_list<int> types) {
  for (int t = 1; t < 8; ++t) enc::inp->block_size[t][0] = enc::inp->block_size[t][1] = 0;
  static constexpr int kShapes[8][2] = {{0, 0}, {16, 16}, {16, 8}, {8, 16}, {8, 8}, {8, 4}, {4, 8}, {4, 4}};
  for (int t : types) {
    enc::inp->block_size[t][0] = kShapes[t][0];
    enc::inp->block_size[t][1] = kShapes[t][1];
  }
}

// Makes `luma` the reconstruction and stores it into reference slot `slot`
// with the configured vector resolution.
inline void StoreReference(int slot, const Array2D<byte>& luma) {
  using namespace enc;
  pic->recon_luma.copy_from(luma);
  const ReferenceStores out = ReferenceSlot(slot);
  if (inp->MVResolution == 1)
    h26l::interpolate_eighth_pel(pic->recon_luma, pic->recon_chroma[0], pic->recon_chroma[1], out.luma_up, out.u, out.v,
                                 out.full_pel, refpic->interp_buffer);
  else
    interpolate_quarter_pel(out);
}

// A smooth picture on which sub-sample searches converge; `phase` moves it.
inline Array2D<byte> SmoothPicture(int width, int height, double phase = 0) {
  Array2D<byte> p;
  h26l::get_mem2D(p, height, width);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const double v = 128 + 60 * std::sin(0.31 * x + 0.17 * y + phase) + 45 * std::cos(0.13 * x - 0.29 * y);
      p[y][x] = static_cast<byte>(std::lround(std::fmin(255, std::fmax(0, v))));
    }
  return p;
}

inline Array2D<byte> UniformPicture(int width, int height, int value) {
  Array2D<byte> p;
  h26l::get_mem2D(p, height, width);
  p.fill(static_cast<byte>(value));
  return p;
}

// The current macroblock's source: the reference of `slot` read at the
// vector (mv_x, mv_y) in vector units, through the clamped accessors.
inline void SourceFromReference(int slot, int mv_x, int mv_y) {
  using namespace enc;
  const h26l::ConstPlane up = refpic->ref_luma_up[slot];
  for (int i = 0; i < 16; ++i)
    for (int j = 0; j < 16; ++j) {
      const int y = img->pel_row + i;
      const int x = img->pel_col + j;
      pic->orig_luma[y][x] =
          static_cast<byte>(inp->MVResolution == 1 ? h26l::GetEighthPelSampleClamped(up, 8 * y + mv_y, 8 * x + mv_x)
                                                   : h26l::GetQuarterPelSampleClamped(up, 4 * y + mv_y, 4 * x + mv_x));
    }
}

}  // namespace motion_test
