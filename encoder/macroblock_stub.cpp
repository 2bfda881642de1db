// Smallest stand-in for the macroblock steps, so that the picture and slice
// loop runs before macroblock coding exists: every macroblock is
// "reconstructed" as a copy of its source and writes nothing; the slice ends
// at the picture's last macroblock. The macroblock-coding task deletes this
// file.
#include <cstring>

#include "encoder/buffers.h"
#include "encoder/global.h"
#include "encoder/macroblock.h"

namespace enc {

void BeginMacroblock() {
  img->slice_numbers[static_cast<std::size_t>(img->current_mb_nr)] = img->slice_index;
  MacroblockData& mb = img->mb_data[static_cast<std::size_t>(img->current_mb_nr)];
  mb.slice_index = img->slice_index;
  mb.se_count = 0;
}

void EncodeMacroblock() {
  for (int y = 0; y < 16; ++y)
    std::memcpy(&recon_luma[img->pel_row + y][img->pel_col], &orig_luma[img->pel_row + y][img->pel_col], 16);
  for (int uv = 0; uv < 2; ++uv)
    for (int y = 0; y < 8; ++y)
      std::memcpy(&recon_chroma[uv][img->chroma_row + y][img->chroma_col],
                  &orig_chroma[uv][img->chroma_row + y][img->chroma_col], 8);
}

void WriteMacroblock() {}

void EndMacroblock(int* end_of_slice, int* recode) {
  *recode = 0;
  *end_of_slice = img->current_mb_nr + 1 == img->mb_count ? 1 : 0;
}

void AdvanceMacroblock() {
  if (++img->mb_col == img->width / 16) {
    img->mb_col = 0;
    ++img->mb_row;
  }
  ++img->current_mb_nr;
  img->blk_row = 4 * img->mb_row;
  img->pel_row = 16 * img->mb_row;
  img->chroma_row = 8 * img->mb_row;
  img->blk_col = 4 * img->mb_col;
  img->pel_col = 16 * img->mb_col;
  img->chroma_blk_col = 2 * img->mb_col;
  img->chroma_col = 8 * img->mb_col;
}

}  // namespace enc
