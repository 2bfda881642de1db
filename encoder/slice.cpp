// Slice allocation with its data partitions and bitstreams.
#include "encoder/slice.h"

#include <new>

#include "common/error.h"
#include "encoder/cabac.h"
#include "encoder/global.h"

namespace enc {

namespace {
// Owns the slice; img->currSlice is only a second pointer to it. It is set before the later steps
// that can end the run, so free_slice still finds a partly built slice.
Slice* slice_record = nullptr;
}  // namespace

void alloc_slice() {
  const int mode = inp->OutFileMode;
  if (mode != 0 && mode != 1) h26l::error_exitf(600, "Output File Mode %d not supported", mode);

  slice_record = new (std::nothrow) Slice();
  if (!slice_record) h26l::error_exitf(100, "Memory allocation for Slice datastruct in NAL-mode %d failed", mode);
  Slice* slice = slice_record;
  img->currSlice = slice;

  // With any other SymbolMode both context pointers keep the null they start with.
  if (inp->SymbolMode == 1) {
    slice->motion_contexts = create_contexts_MotionInfo();
    slice->texture_contexts = create_contexts_TextureInfo();
  }
  if (inp->PartitionMode == 0) {
    slice->partition_count = 1;
  } else if (inp->PartitionMode == 1 && mode == 1) {
    // Three partitions need OutFileMode 1; with mode 0 the next branch ends the run.
    slice->partition_count = 3;
  } else if (inp->PartitionMode == 1) {
    h26l::error_exit("Data Partitioning not supported with bit stream file format", 600);
  } else {
    h26l::error_exit("Data Partitioning Mode not supported!", 600);
  }

  const std::size_t count = static_cast<std::size_t>(slice->partition_count);
  try {
    slice->partition_storage.resize(count);
  } catch (const std::bad_alloc&) {
    h26l::error_exitf(100, "Memory allocation for Data Partition datastruct in NAL-mode %d failed", mode);
  }
  try {
    slice->bitstream_storage.resize(count);
  } catch (const std::bad_alloc&) {
    h26l::error_exitf(100, "Memory allocation for Bitstream datastruct in NAL-mode %d failed", mode);
  }
  // This pointer and the bitstream pointers below refer to the vectors' storage, so they are taken
  // after both resizes; resizing either vector later could leave them dangling.
  slice->partitions = slice->partition_storage.data();
  // Each partition gets room for 1.5 bytes per luma sample of a whole picture: 176x144 gives 38016
  // bytes.
  const std::size_t buffer_size = static_cast<std::size_t>(img->width) * static_cast<std::size_t>(img->height) * 3 / 2;
  for (std::size_t i = 0; i < count; ++i) {
    Bitstream& stream = slice->bitstream_storage[i];
    try {
      stream.buffer.assign(buffer_size, 0);
    } catch (const std::bad_alloc&) {
      h26l::error_exitf(100, "Memory allocation for bitstream buffer in NAL-mode %d failed", mode);
    }
    stream.saved_byte_offset = 0;
    stream.saved_free_bits = 8;
    stream.saved_partial_byte = 0;
    slice->partitions[i].bitstream = &stream;
  }
}

void free_slice() {
  if (!slice_record) return;
  free_contexts_MotionInfo(slice_record->motion_contexts);
  free_contexts_TextureInfo(slice_record->texture_contexts);
  // Deleting the record also releases both vectors. Clearing the pointers afterwards makes a
  // second call return at once.
  delete slice_record;
  slice_record = nullptr;
  img->currSlice = nullptr;
}

}  // namespace enc
