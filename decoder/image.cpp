/*
 * Allocates and releases the decoder's working memory in two separate groups. alloc_slice builds
 * the current slice with its partitions and bitstream buffers from the file format and partition
 * mode, and free_slice drops it. get_mem4global_buffers sizes the shared picture buffers and the
 * image state's macroblock and block arrays from the picture size, which must be stored first;
 * free_global_buffers undoes that.
 */
#include "decoder/image.h"

#include "common/error.h"
#include "decoder/cabac.h"

namespace dec {

using h26l::get_mem2D;
using h26l::get_mem2Dint;
using h26l::get_mem3D;
using h26l::get_mem3Dint;

void init_square_table(ImageState* img) {
  for (int i = 0; i < 256; ++i) img->square_table[i] = i * i;
}

namespace {

// Whether the slice holds the CABAC context sets: with CABAC, and in every RTP
// file, where a later parameter set may switch to CABAC.
bool has_context_sets(const InputSettings* inp) { return inp->SymbolMode == 1 || inp->file_format == 1; }

}  // namespace

void alloc_slice(InputSettings* inp, ImageState* img) {
  const int mode = inp->file_format;
  int partition_count = 1;
  // partition_count is the number the slice reports, allocated the number that get a bitstream: an
  // RTP file with PartitionMode 0 reports 1 but has 3.
  int allocated = 1;
  if (mode == 0) {
    if (inp->PartitionMode == 1) h26l::error_exit("Data Partitioning Mode 3 in 26L-Format not supported", 1);
    if (inp->PartitionMode != 0) h26l::error_exit("Data Partitioning Mode not supported!", 1);
  } else {
    if (inp->PartitionMode != 0 && inp->PartitionMode != 1) h26l::error_exit("Data Partitioning Mode not supported!", 1);
    partition_count = inp->PartitionMode == 1 ? 3 : 1;
    allocated = 3;
  }
  try {
    img->currSlice = std::make_unique<Slice>();
  } catch (const std::bad_alloc&) {
    h26l::error_exitf(100, "Memory allocation for Slice datastruct in NAL-mode %d failed", mode);
  }
  Slice* slice = img->currSlice.get();
  if (has_context_sets(inp)) {
    slice->motion_contexts.reset(create_contexts_MotionInfo());
    slice->texture_contexts.reset(create_contexts_TextureInfo());
  }
  slice->partition_count = partition_count;
  try {
    slice->partitions.resize(static_cast<std::size_t>(allocated));
  } catch (const std::bad_alloc&) {
    h26l::error_exitf(100, "Memory allocation for Data Partition datastruct in NAL-mode %d failed", mode);
  }
  for (DataPartition& partition : slice->partitions) {
    try {
      partition.bitstream = std::make_unique<Bitstream>();
    } catch (const std::bad_alloc&) {
      h26l::error_exitf(100, "Memory allocation for Bitstream datastruct in NAL-mode %d failed", mode);
    }
    try {
      // Plain files fill the bytes behind a slice with 0xFF, RTP files with 0.
      partition.bitstream->buffer.assign(kSliceBufferSize, mode == 0 ? 0xFF : 0);
    } catch (const std::bad_alloc&) {
      h26l::error_exitf(100, "Memory allocation for bitstream buffer in NAL-mode %d failed", mode);
    }
  }
}

// Destroying the slice also frees the partitions and bitstreams it owns. Without a slice the call
// does nothing, so it may be repeated.
void free_slice(InputSettings*, ImageState* img) {
  Slice* slice = img->currSlice.get();
  if (!slice) return;
  img->currSlice.reset();
}

PictureBuffers buffers;

// A picture still held is lost here, so it has to be written out before. Clearing allocated lets
// header_acceptable take a new picture size again.
void PictureBuffers::reset() {
  last_P_no.clear();
  recon_luma.release();
  recon_chroma.release();
  ref_luma.release();
  mcef.clear();
  held_luma.release();
  held_chroma.release();
  ref_index_map.release();
  snr_ref_luma.release();
  snr_ref_chroma.release();
  allocated = false;
  picture_held = false;
}

std::int64_t get_mem4global_buffers(InputSettings* inp, ImageState* img) {
  const int w = img->width;
  const int h = img->height;
  const int cw = img->chroma_width;
  const int ch = img->chroma_height;
  // A frame_buffer_size of 5 gives 6 slots. ReadMotionInfoP takes this count as the limit for
  // reference numbers and as the modulus for slot numbers.
  img->ref_slot_count = inp->frame_buffer_size + 1;
  const int slots = img->ref_slot_count;
  std::int64_t bytes = 0;
  try {
    buffers.last_P_no.assign(static_cast<std::size_t>(slots), 0);
  } catch (const std::bad_alloc&) {
    h26l::out_of_memory_exit("get_mem4global_buffers: last_P_no");
  }
  bytes += get_mem2D(buffers.recon_luma, h, w);
  bytes += get_mem3D(buffers.recon_chroma, 2, ch, cw);
  // One plane more than there are slots, 7 for 6 slots; mcef gets the same number, so an index
  // valid for one fits the other.
  bytes += get_mem3D(buffers.ref_luma, slots + 1, h, w);
  try {
    buffers.mcef.clear();
    buffers.mcef.resize(static_cast<std::size_t>(slots + 1));
  } catch (const std::bad_alloc&) {
    h26l::out_of_memory_exit("get_mem4global_buffers: mcef");
  }
  for (Array3D<byte>& slot : buffers.mcef) bytes += get_mem3D(slot, 2, ch, cw);
  bytes += get_mem2D(buffers.held_luma, h, w);
  bytes += get_mem3D(buffers.held_chroma, 2, ch, cw);
  // Indexed [row][column] in 4x4 blocks, 36 x 44 for a 176 x 144 picture, while the vector arrays
  // below put the column first.
  bytes += get_mem2Dint(buffers.ref_index_map, h / 4, w / 4);
  bytes += get_mem2D(buffers.snr_ref_luma, h, w);
  bytes += get_mem3D(buffers.snr_ref_chroma, 2, ch, cw);

  const auto mb_count = static_cast<std::size_t>((w / 16) * (h / 16));
  try {
    // Neighbour links in the macroblock records point into this vector, so reassigning it
    // invalidates them.
    img->mb_data.assign(mb_count, MacroblockData{});
  } catch (const std::bad_alloc&) {
    h26l::out_of_memory_exit("get_mem4global_buffers: img->mb_data");
  }
  try {
    img->slice_numbers.assign(mb_count, 0);
  } catch (const std::bad_alloc&) {
    h26l::out_of_memory_exit("get_mem4global_buffers: img->slice_numbers");
  }
  // Otherwise intra_mb keeps no flags, and intra_mb_flag reads an empty vector as every macroblock
  // being intra.
  if (img->constrained_intra) {
    try {
      img->intra_mb.assign(mb_count, 0);
    } catch (const std::bad_alloc&) {
      h26l::out_of_memory_exit("get_mem4global_buffers: img->intra_mb");
    }
  }
  // Block column 0 sits at index 4 of the first dimension, so 44 block columns need 48 entries.
  bytes += get_mem3Dint(img->block_mv, w / 4 + 4, h / 4, 3);
  // A border of one block on each side lets blocks at the picture edge look up and left without a
  // test: 46 x 38 for 176 x 144.
  bytes += get_mem2Dint(img->intra_mode_map, w / 4 + 2, h / 4 + 2);
  bytes += get_mem3Dint(img->direct_fwd_mv, w / 4 + 4, h / 4, 3);
  bytes += get_mem3Dint(img->direct_bwd_mv, w / 4 + 4, h / 4, 3);
  bytes += get_mem2Dint(img->fwd_ref_index_map, h / 4, w / 4);
  bytes += get_mem2Dint(img->bwd_ref_index_map, h / 4, w / 4);
  bytes += get_mem3Dint(img->fwd_mv, w / 4 + 4, h / 4, 3);
  bytes += get_mem3Dint(img->bwd_mv, w / 4 + 4, h / 4, 3);
  buffers.allocated = true;
  return bytes;
}

// The current slice is not touched; free_slice releases it separately.
void free_global_buffers(InputSettings*, ImageState* img) {
  buffers.reset();
  img->mb_data.clear();
  img->slice_numbers.clear();
  img->intra_mb.clear();
  img->block_mv.release();
  img->intra_mode_map.release();
  img->direct_fwd_mv.release();
  img->direct_bwd_mv.release();
  img->fwd_ref_index_map.release();
  img->bwd_ref_index_map.release();
  img->fwd_mv.release();
  img->bwd_mv.release();
}

}  // namespace dec
