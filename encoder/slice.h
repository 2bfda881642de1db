// The slice being coded with its data partitions, and the PSNR record.
#pragma once

#include <vector>

#include "encoder/bitstream.h"

namespace enc {

using SliceFullTest = int (*)();

struct Slice {
  int pic_id = 0;           // tr % 256
  int slice_index = 0;      // number of the slice in the picture, from 0
  int qp = 0;               // quantiser at the slice start
  int first_mb = 0;         // the slice's first macroblock
  int partition_mode = 0;   // PartitionMode
  int partition_count = 0;  // partitions in use, 1 or 3
  DataPartition* partitions = nullptr;
  MotionContextSet* motion_contexts = nullptr;    // CABAC only
  TextureContextSet* texture_contexts = nullptr;  // CABAC only
  SliceFullTest slice_full_test = nullptr;        // end test of SliceMode 3

  // Storage behind partitions and their bitstreams.
  std::vector<DataPartition> partition_storage;
  std::vector<Bitstream> bitstream_storage;
};

// PSNR of the current picture, of picture 0 and the running averages.
struct SnrStats {
  float cur_y, cur_u, cur_v;
  float first_y, first_u, first_v;
  float avg_y, avg_u, avg_v;
};

// Creates img->currSlice for OutFileMode and PartitionMode; unsupported modes
// end the run with code 600.
void alloc_slice();
void free_slice();

}  // namespace enc
