// Allocation and release of the slice with its partitions and of the
// picture buffers and image arrays.
#pragma once

#include "decoder/global.h"

namespace dec {

void init_square_table(ImageState* img);
void alloc_slice(InputSettings* inp, ImageState* img);
void free_slice(InputSettings* inp, ImageState* img);
// Allocates the picture buffers for the current picture size; sets
// ref_slot_count. Returns the bytes the array helpers allocated.
std::int64_t get_mem4global_buffers(InputSettings* inp, ImageState* img);
void free_global_buffers(InputSettings* inp, ImageState* img);

}  // namespace dec
