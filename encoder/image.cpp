// The image state record and its set-up.
#include "encoder/image.h"

#include <algorithm>
#include <new>

#include "common/error.h"
#include "encoder/buffers.h"
#include "encoder/global.h"

namespace enc {

namespace {
ImageState image_state_record;
}  // namespace

// The pointer itself is const, so code that goes through img shares this one record; reset_img
// clears the record in place and leaves img valid.
ImageState* const img = &image_state_record;

void reset_img() { reset_record(img); }

void init_img() {
  img->num_ref_frames = inp->NumberRefereceFrames;
  // Sizes the five vector arrays below, so it must be set before them. With NumberRefereceFrames 1
  // and AdditionalReferenceFrame 3 it gives 4 slots, which makes slot 3 a valid index.
  img->ref_slot_count = std::max(inp->NumberRefereceFrames, inp->AdditionalReferenceFrame + 1);
  img->frame_rate = 30;

  h26l::get_mem_mv(img->mv_pred, img->ref_slot_count);
  h26l::get_mem_mv(img->fwd_mv_pred, img->ref_slot_count);
  h26l::get_mem_mv(img->bwd_mv_pred, img->ref_slot_count);
  h26l::get_mem_mv(img->searched_mv, img->ref_slot_count);
  h26l::get_mem_mv(img->bwd_searched_mv, img->ref_slot_count);

  img->width = inp->SourceWidth;
  img->height = inp->SourceHeight;
  img->chroma_width = inp->SourceWidth / 2;
  img->chroma_height = inp->SourceHeight / 2;

  const std::size_t mbs = static_cast<std::size_t>(img->height / 16) * static_cast<std::size_t>(img->width / 16);
  h26l::allocate_or_exit("init_img: img->mb_data", [&] { img->mb_data.assign(mbs, MacroblockData{}); });
  h26l::allocate_or_exit("init_img: img->slice_numbers", [&] { img->slice_numbers.assign(mbs, 0); });
  // Without the option intra_mb stays empty, so readers must test the option before they index it.
  if (inp->UseConstrainedIntraPred != 0) {
    h26l::allocate_or_exit("init_img: img->intra_mb", [&] { img->intra_mb.assign(mbs, 0); });
  }

  init_img_tables();

  // One extra entry on either side of the blocks: a width of 176 gives 46 columns, with the blocks
  // at 1..44. The -1 written to column 0 and row 0 lets predict_intra4x4_modes treat the picture
  // edge like an unavailable neighbour, with no position test of its own.
  const int map_x = img->width / 4 + 2;
  const int map_y = img->height / 4 + 2;
  h26l::get_mem2Dint(img->intra_mode_map, map_x, map_y);
  for (int x = 1; x < map_x; ++x) img->intra_mode_map[x][0] = -1;
  for (int y = 1; y < map_y; ++y) img->intra_mode_map[0][y] = -1;

  img->intra_line = 0;
}

void free_img() {
  h26l::free_mem_mv(img->mv_pred);
  h26l::free_mem_mv(img->fwd_mv_pred);
  h26l::free_mem_mv(img->bwd_mv_pred);
  h26l::free_mem_mv(img->searched_mv);
  h26l::free_mem_mv(img->bwd_searched_mv);
}

}  // namespace enc
