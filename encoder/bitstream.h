// Syntax elements, data partitions and the byte buffers they are written to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/bitstream.h"
#include "common/syntax_element.h"
#include "encoder/cabac_state.h"

namespace enc {

using h26l::SEPartitionMap;

struct SyntaxElement;

// UVLC mapping: (value_a, value_b) -> bit_len and info of the code number.
using UvlcMapping = void (*)(int value_a, int value_b, int* bit_len, int* info);
// CABAC writer of one element into a partition's arithmetic coder.
using CabacWriter = void (*)(SyntaxElement* se, CabacEncoderState* state);

// One syntax element: the shared data fields, then the encoder's two ways of
// writing it.
struct SyntaxElement : h26l::SyntaxElementFields {
  UvlcMapping uvlc_map = nullptr;
  CabacWriter cabac_write = nullptr;
};

// The bytes of one data partition with the write position (the shared part:
// byte_offset and buffer) and the positions kept between slices, around a
// recode and around a trial skip-run write.
struct Bitstream : h26l::BitstreamBytes {
  int free_bits = 8;                // free bit positions left in partial_byte, 8 = empty
  std::uint8_t partial_byte = 0;    // the byte being filled; bits enter at its low end
  int saved_byte_offset = 0;
  int saved_free_bits = 8;
  int header_bits = 0;              // CABAC: bits of the UVLC headers before the code
  std::uint8_t header_partial_byte = 0;
  std::uint8_t saved_partial_byte = 0;
  std::uint8_t skip_partial_byte = 0;
  int skip_byte_offset = 0;
  int skip_free_bits = 8;

  // Makes room for at least bytes bytes; the buffer grows instead of being
  // overrun, and the bytes already written stay as they are.
  void ensure_capacity(std::size_t bytes);
  // Stores a byte at byte_offset and advances it.
  void put_byte(std::uint8_t value) {
    if (static_cast<std::size_t>(byte_offset) >= buffer.size()) ensure_capacity(static_cast<std::size_t>(byte_offset) + 1);
    buffer[static_cast<std::size_t>(byte_offset++)] = value;
  }
  // Completes partial_byte with zero bits and stores it when it holds any bit.
  void flush_partial_byte() {
    if (free_bits < 8) {
      partial_byte = static_cast<std::uint8_t>(partial_byte << free_bits);
      put_byte(partial_byte);
      free_bits = 8;
    }
  }
};

struct DataPartition;
using ElementWriter = int (*)(SyntaxElement* se, DataPartition* partition);

// One data partition of a slice.
struct DataPartition {
  Bitstream* bitstream = nullptr;
  CabacEncoderState arith_state;
  CabacEncoderState arith_state_saved;  // the copy kept for a recode
  ElementWriter write_element = nullptr;
};

// The partition write function of CABAC slices: charges the element with the
// growth of the coder's bit count.
int write_element_CABAC(SyntaxElement* se, DataPartition* partition);

}  // namespace enc
