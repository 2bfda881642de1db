// Stand-in for the reference interpolation so that the picture loop runs
// before it exists: the full-pel buffers are allocated, nothing is
// interpolated. The reference-interpolation task deletes this file.
#include "common/error.h"
#include "encoder/buffers.h"
#include "encoder/global.h"
#include "encoder/reference.h"

namespace enc {

void InitRefbuf() {
  const std::size_t size = static_cast<std::size_t>(img->width) * static_cast<std::size_t>(img->height);
  h26l::allocate_or_exit("InitRefbuf: Refbuf11", [&] {
    Refbuf11.assign(static_cast<std::size_t>(img->ref_slot_count), std::vector<byte>(size));
    Refbuf11_P.assign(size, 0);
  });
}

void interpolate_quarter_pel(const Array2D<byte>&, const Array2D<byte>&, const Array2D<byte>&, Array2D<byte>&,
                             Array2D<byte>&, Array2D<byte>&, std::vector<byte>&) {}
void interpolate_eighth_pel(int) {}
void CopyReferenceP() {}

}  // namespace enc
