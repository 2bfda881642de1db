// The growth of a partition's byte buffer and the partition write function
// of CABAC slices.
#include "encoder/bitstream.h"

#include <algorithm>

#include "common/memory.h"
#include "encoder/cabac.h"

namespace enc {

void Bitstream::ensure_capacity(std::size_t bytes) {
  if (buffer.size() >= bytes) return;
  h26l::allocate_or_exit("Bitstream: buffer", [&] { buffer.resize(std::max(bytes, 2 * buffer.size())); });
}

int write_element_CABAC(SyntaxElement* se, DataPartition* partition) {
  const int before = cabac_bits_written(&partition->arith_state);
  se->cabac_write(se, &partition->arith_state);
  se->bit_len = cabac_bits_written(&partition->arith_state) - before;
  return se->bit_len;
}

}  // namespace enc
