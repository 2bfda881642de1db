// The part of a data partition's bitstream that both programs hold alike: the
// partition's bytes and the byte position of its arithmetic coder in them.
// Each program's `Bitstream` derives from it and adds its own positions: the
// encoder its bit writer and the positions it keeps for recodes and trial
// writes, the decoder its UVLC bit position and the length of the loaded
// slice. The partition records themselves (the coder state and the element
// writer or reader) stay with each program.
#pragma once

#include <cstdint>
#include <vector>

namespace h26l {

struct BitstreamBytes {
  // Encoder: the whole bytes written into buffer, where the next byte goes.
  // Decoder: the next byte the arithmetic decoder loads.
  int byte_offset = 0;
  std::vector<std::uint8_t> buffer;
};

}  // namespace h26l
