// Allocation and release of the slice with its partitions and of the
// picture buffers and image arrays.
#pragma once

#include <vector>

#include "decoder/global.h"

namespace dec {

// The program-wide picture buffers: allocated by get_mem4global_buffers when
// the first picture starts (its size is then known), released by
// free_global_buffers at the end of the run.
struct PictureBuffers {
  std::vector<int> last_P_no;       // 8-bit temporal references of recent I/P/SP pictures, newest first
  Array2D<byte> recon_luma;         // [height][width]: the picture being decoded
  Array3D<byte> recon_chroma;       // [2][chroma_height][chroma_width]
  Array3D<byte> ref_luma;           // [ref_slot_count + 1][height][width]
  std::vector<Array3D<byte>> mcef;  // per slot [2][chroma height][chroma width]
  Array2D<byte> held_luma;          // the picture held back for display order
  Array3D<byte> held_chroma;
  Array2D<int> ref_index_map;  // [height/4][width/4]
  Array2D<byte> snr_ref_luma;  // the reference-file picture the SNR compares with
  Array3D<byte> snr_ref_chroma;
  bool allocated = false;     // get_mem4global_buffers has run
  bool picture_held = false;  // held_luma/held_chroma hold a picture not yet written

  // Releases every buffer: nothing allocated, nothing held.
  void reset();
};
extern PictureBuffers buffers;

void init_square_table(ImageState* img);
void alloc_slice(InputSettings* inp, ImageState* img);
void free_slice(InputSettings* inp, ImageState* img);
// Allocates the picture buffers for the current picture size; sets
// ref_slot_count. Returns the bytes the array helpers allocated.
std::int64_t get_mem4global_buffers(InputSettings* inp, ImageState* img);
void free_global_buffers(InputSettings* inp, ImageState* img);

}  // namespace dec
