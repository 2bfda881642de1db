// Intra predictions of the current macroblock.
#include "encoder/intra_prediction.h"

#include "common/intra_pred.h"
#include "encoder/buffers.h"
#include "encoder/global.h"

namespace enc {

namespace {

// A neighbour macroblock n may lend its samples to the current one.
bool NeighbourUsable(int n) {
  const int current = img->current_mb_nr;
  // BeginMacroblock stores the current macroblock's slice number before prediction starts. The
  // upper and left neighbours come earlier in raster order, so their entries already belong to
  // this picture.
  if (img->slice_numbers[static_cast<std::size_t>(n)] != img->slice_numbers[static_cast<std::size_t>(current)])
    return false;
  return inp->UseConstrainedIntraPred == 0 || img->intra_mb[static_cast<std::size_t>(n)] != 0;
}

}  // namespace

// The row test must come first, since in the top row the neighbour's index would be negative. At
// width 176 the upper neighbour lies 11 entries back.
bool IntraUpperAvailable() { return img->mb_row > 0 && NeighbourUsable(img->current_mb_nr - img->width / 16); }

bool IntraLeftAvailable() { return img->mb_col > 0 && NeighbourUsable(img->current_mb_nr - 1); }

void predict_intra4x4_modes(int x0, int y0) {
  const int bx = x0 / 4, by = y0 / 4;
  // The map is shifted by one, so the block itself is at [bx + 1][by + 1]. For x0 = 20, y0 = 8 the
  // upper neighbour is [6][2] and the left one [5][3]. Besides the picture border,
  // CheckNeighbourAvailability puts -1 at edges whose neighbour macroblock may not be used.
  const bool up = img->intra_mode_map[bx + 1][by] >= 0;
  const bool left = img->intra_mode_map[bx][by + 1] >= 0;
  h26l::predict_intra4x4_modes(pic->recon_luma.data(), img->width, x0, y0, up, left, img->intra4x4_pred);
}

void predict_intra16x16_modes() {
  h26l::predict_intra16x16_modes(pic->recon_luma.data(), img->width, img->pel_col, img->pel_row, IntraUpperAvailable(),
                                 IntraLeftAvailable(), img->intra16x16_pred);
}

void predict_chroma_dc(int x0, int y0, int uv) {
  const bool up = y0 / 4 > 0 && IntraUpperAvailable();
  const bool left = x0 / 4 > 0 && IntraLeftAvailable();
  h26l::predict_chroma_dc(pic->recon_chroma[uv].data(), img->chroma_width, x0, y0, up, left, img->pred_block);
  // Runs after the prediction because it subtracts the pred_block just filled. Picture planes take
  // the row first and the blocks take the column first, hence the swapped subscripts.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) img->diff_block[x][y] = pic->orig_chroma[uv][y0 + y][x0 + x] - img->pred_block[x][y];
}

}  // namespace enc
