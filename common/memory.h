// Zeroed two- and three-dimensional arrays and the motion-vector array.
//
// A two-dimensional array is one contiguous zeroed block of rows x columns
// elements plus a table of row pointers into it, so that a[row][column]
// indexes it and a whole plane can be walked or copied with one pointer.
// Ownership is RAII: the storage is released with the array object. Every
// allocation failure ends the program through out_of_memory_exit (code 100).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include "common/error.h"

namespace h26l {

using byte = std::uint8_t;

// Label reported when get_mem2Dint fails; the two programs word it
// differently and each sets its own at start-up.
extern const char* mem2Dint_failure_label;

template <class T>
class Array2D {
 public:
  Array2D() = default;
  Array2D(const Array2D&) = delete;
  Array2D& operator=(const Array2D&) = delete;
  Array2D(Array2D&&) noexcept = default;
  Array2D& operator=(Array2D&&) noexcept = default;

  // Allocates rows x cols zeroed elements (at least one, so that a zero-sized
  // request still yields a valid block). Returns false when memory ran out.
  bool allocate(int rows, int cols) {
    try {
      const std::size_t r = rows > 0 ? static_cast<std::size_t>(rows) : 0;
      const std::size_t c = cols > 0 ? static_cast<std::size_t>(cols) : 0;
      const std::size_t n = r * c > 0 ? r * c : 1;
      // calloc: large blocks come from the system as zero pages, with no
      // clearing pass, and pages never written are never mapped.
      block_.reset(static_cast<T*>(std::calloc(n, sizeof(T))));
      if (!block_) return false;
      row_ptrs_ = std::make_unique<T*[]>(r > 0 ? r : 1);
      for (std::size_t i = 0; i < r; ++i) row_ptrs_[i] = block_.get() + i * c;
      if (r == 0) row_ptrs_[0] = block_.get();
      rows_ = static_cast<int>(r);
      cols_ = static_cast<int>(c);
      return true;
    } catch (const std::bad_alloc&) {
      return false;
    }
  }

  void release() {
    block_.reset();
    row_ptrs_.reset();
    rows_ = cols_ = 0;
  }

  T* operator[](int row) { return row_ptrs_[row]; }
  const T* operator[](int row) const { return row_ptrs_[row]; }
  T* data() { return block_.get(); }
  const T* data() const { return block_.get(); }
  int rows() const { return rows_; }
  int cols() const { return cols_; }
  std::size_t size() const { return static_cast<std::size_t>(rows_) * static_cast<std::size_t>(cols_); }
  bool empty() const { return !block_; }

  void fill(T value) {
    T* p = block_.get();
    for (std::size_t i = 0, n = size(); i < n; ++i) p[i] = value;
  }
  // Copies the whole content of another array of the same shape.
  void copy_from(const Array2D& other) {
    std::memcpy(block_.get(), other.block_.get(), size() * sizeof(T));
  }

 private:
  static_assert(std::is_trivial_v<T>, "the elements are zeroed storage");
  struct Release {
    void operator()(T* p) const noexcept { std::free(p); }
  };
  std::unique_ptr<T[], Release> block_;
  std::unique_ptr<T*[]> row_ptrs_;
  int rows_ = 0;
  int cols_ = 0;
};

template <class T>
class Array3D {
 public:
  Array2D<T>& operator[](int plane) { return planes_[static_cast<std::size_t>(plane)]; }
  const Array2D<T>& operator[](int plane) const { return planes_[static_cast<std::size_t>(plane)]; }
  int planes() const { return static_cast<int>(planes_.size()); }
  bool empty() const { return planes_.empty(); }
  void release() { planes_.clear(); }
  std::vector<Array2D<T>>& storage() { return planes_; }

 private:
  std::vector<Array2D<T>> planes_;
};

// Motion vectors per 4x4 block position (two indices of 4), per reference slot
// and per block type 0..8: int[4][4][ref_slots][9][2], one contiguous block.
class MvArray {
 public:
  int* operator()(int i, int j, int ref, int type) {
    return &data_[((static_cast<std::size_t>(i) * 4 + static_cast<std::size_t>(j)) * static_cast<std::size_t>(ref_slots_) +
                   static_cast<std::size_t>(ref)) * 18 + static_cast<std::size_t>(type) * 2];
  }
  const int* operator()(int i, int j, int ref, int type) const {
    return const_cast<MvArray*>(this)->operator()(i, j, ref, type);
  }
  int ref_slots() const { return ref_slots_; }
  bool empty() const { return data_.empty(); }
  void release() {
    data_.clear();
    data_.shrink_to_fit();
    ref_slots_ = 0;
  }
  bool allocate(int ref_slots);

 private:
  std::vector<int> data_;
  int ref_slots_ = 0;
};

// Runs allocate(); when memory runs out the program ends through
// out_of_memory_exit(label).
template <class Allocate>
void allocate_or_exit(const char* label, Allocate&& allocate) {
  try {
    allocate();
  } catch (const std::bad_alloc&) {
    out_of_memory_exit(label);
  }
}

// Each returns the bytes of the elements it allocated (rows*cols*sizeof(T)),
// counted in 64 bits: the buffers of a large picture exceed the range of an int.
std::int64_t get_mem2D(Array2D<byte>& array, int rows, int columns);
std::int64_t get_mem2Dint(Array2D<int>& array, int rows, int columns);
std::int64_t get_mem3D(Array3D<byte>& array, int planes, int rows, int columns);
std::int64_t get_mem3Dint(Array3D<int>& array, int planes, int rows, int columns);
// ref_slot_count * 1152 bytes of vector leaves.
std::int64_t get_mem_mv(MvArray& array, int ref_slot_count);
void free_mem_mv(MvArray& array);

}  // namespace h26l
