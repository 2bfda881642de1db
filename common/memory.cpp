/*
 * Allocates zeroed arrays and reports the element bytes requested. The three-dimensional forms
 * first make empty planes, then pass each to the two-dimensional form, so a failure inside a plane
 * is reported under that form's label. Results come from the requested sizes: a zero dimension
 * returns 0 although a minimal block exists.
 */
#include "common/memory.h"

#include "common/error.h"

namespace h26l {

const char* mem2Dint_failure_label = "get_mem2Dint:array2D";

bool MvArray::allocate(int ref_slots) {
  try {
    ref_slots_ = ref_slots > 0 ? ref_slots : 1;
    // One slot takes 4 * 4 * 9 * 2 = 288 ints, the 1152 bytes get_mem_mv counts.
    data_.assign(static_cast<std::size_t>(4 * 4 * 9 * 2) * static_cast<std::size_t>(ref_slots_), 0);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

namespace {
// The parameters widen int arguments before multiplying, so 4096 * 4096 * 128 = 2^31 does not
// overflow.
std::int64_t product(std::int64_t a, std::int64_t b, std::int64_t c = 1) { return a * b * c; }
}  // namespace

std::int64_t get_mem2D(Array2D<byte>& array, int rows, int columns) {
  if (!array.allocate(rows, columns)) out_of_memory_exit("get_mem2D: array2D");
  return product(rows, columns);
}

std::int64_t get_mem2Dint(Array2D<int>& array, int rows, int columns) {
  if (!array.allocate(rows, columns)) out_of_memory_exit(mem2Dint_failure_label);
  return product(rows, columns, sizeof(int));
}

std::int64_t get_mem3D(Array3D<byte>& array, int planes, int rows, int columns) {
  try {
    array.storage().clear();
    array.storage().resize(static_cast<std::size_t>(planes > 0 ? planes : 1));
  } catch (const std::bad_alloc&) {
    out_of_memory_exit("get_mem3D: array3D");
  }
  for (auto& plane : array.storage()) get_mem2D(plane, rows, columns);
  return product(planes, rows, columns);
}

std::int64_t get_mem3Dint(Array3D<int>& array, int planes, int rows, int columns) {
  try {
    // Clearing first frees the old planes' blocks before new ones are requested.
    array.storage().clear();
    array.storage().resize(static_cast<std::size_t>(planes > 0 ? planes : 1));
  } catch (const std::bad_alloc&) {
    out_of_memory_exit("get_mem3Dint: array3D");
  }
  for (auto& plane : array.storage()) get_mem2Dint(plane, rows, columns);
  return product(planes, rows, columns) * static_cast<std::int64_t>(sizeof(int));
}

std::int64_t get_mem_mv(MvArray& array, int ref_slot_count) {
  if (!array.allocate(ref_slot_count)) out_of_memory_exit("get_mem_mv: mv");
  return product(ref_slot_count, 1152);
}

void free_mem_mv(MvArray& array) { array.release(); }

}  // namespace h26l
