// Stand-in for macroblock parsing and reconstruction until they are built
// (the macroblock parsing task replaces this file). Every macroblock reads as
// a copy macroblock (direct in B pictures) without touching a sample or a
// bit, so the picture keeps the samples it holds, and a slice ends when its
// data ends or the picture is complete: header-only slices cover one
// macroblock, a slice with data runs to the end of its picture.
#include "decoder/macroblock.h"

namespace dec {

void BeginMacroblock(ImageState* img) {
  const int mbs_per_row = img->width / 16;
  img->mb_col = img->current_mb_nr % mbs_per_row;
  img->mb_row = img->current_mb_nr / mbs_per_row;
  img->blk_col = 4 * img->mb_col;
  img->pel_col = 16 * img->mb_col;
  img->chroma_col = 8 * img->mb_col;
  img->blk_row = 4 * img->mb_row;
  img->pel_row = 16 * img->mb_row;
  img->chroma_row = 8 * img->mb_row;
  img->slice_numbers[static_cast<std::size_t>(img->current_mb_nr)] = img->slice_index;
  MacroblockData& mb = img->mb_data[static_cast<std::size_t>(img->current_mb_nr)];
  mb = MacroblockData{};
  mb.slice_index = img->slice_index;
}

int ReadMacroblock(ImageState* img, InputSettings*) {
  MacroblockData& mb = img->mb_data[static_cast<std::size_t>(img->current_mb_nr)];
  mb.qp = img->qp;
  mb.ref_slot = img->ref_slot;
  img->mb_type = 0;
  if (is_b_picture(img->pic_type)) {
    img->imod = mb.mb_class = 6;
    return 2;
  }
  img->imod = mb.mb_class = 2;
  return 0;
}

void DecodeSkippedMacroblock(ImageState*, InputSettings*) {}
int ReconstructMacroblock(ImageState*) { return 0; }
int ReconstructMacroblockB(ImageState*) { return 0; }
void deblock_mb(ImageState*) {}

int EndMacroblock(ImageState* img, InputSettings* inp) {
  ++img->current_mb_nr;
  if (img->current_mb_nr == img->mb_count) {
    if (img->currSlice->next_start != kEndOfStream) img->currSlice->next_start = kNewPicture;
    return 1;
  }
  return slice_data_ended(img, inp);
}

}  // namespace dec
