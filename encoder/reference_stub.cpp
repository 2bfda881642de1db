// Stand-in for the reference interpolation so that the picture loop runs
// before it exists: the full-pel buffers are allocated, nothing is
// interpolated. The reference-interpolation task deletes this file.
#include <new>

#include "common/error.h"
#include "encoder/buffers.h"
#include "encoder/global.h"
#include "encoder/reference.h"

namespace enc {

void InitRefbuf() {
  try {
    const std::size_t size = static_cast<std::size_t>(img->width) * static_cast<std::size_t>(img->height);
    Refbuf11.assign(static_cast<std::size_t>(img->ref_slot_count), std::vector<byte>(size));
    Refbuf11_P.assign(size, 0);
  } catch (const std::bad_alloc&) {
    h26l::out_of_memory_exit("InitRefbuf: Refbuf11");
  }
}

void interpolate_quarter_pel(const Array2D<byte>&, const Array2D<byte>&, const Array2D<byte>&, Array2D<byte>&,
                             Array2D<byte>&, Array2D<byte>&, std::vector<byte>&) {}
void interpolate_eighth_pel(int) {}
void CopyReferenceP() {}

}  // namespace enc
