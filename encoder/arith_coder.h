// The binary arithmetic encoder: an integer coder with 16-bit interval
// registers, frequency-count contexts and a counter of follow-on bits for the
// middle-interval case. Its bits are packed least significant bit first
// within each byte. decoder/arith_decoder.h mirrors it step for step.
#pragma once

#include <cstdint>

#include "encoder/bitstream.h"
#include "encoder/cabac_state.h"

namespace enc {

// Starts a code at the bitstream's byte_offset.
inline void cabac_start_encoding(CabacEncoderState* state, Bitstream* stream) {
  state->low = 0;
  state->high = 0xFFFF;
  state->pending_byte = 0;
  state->free_bits = 8;
  state->outstanding_bits = 0;
  state->stream = stream;
}

// One output bit: it enters the collector at bit 7, the earlier ones move
// down; a full collector is stored as the next byte.
inline void cabac_emit_bit(CabacEncoderState* state, unsigned bit) {
  state->pending_byte = (state->pending_byte >> 1) | (bit << 7);
  if (--state->free_bits == 0) {
    state->stream->put_byte(static_cast<std::uint8_t>(state->pending_byte));
    state->free_bits = 8;
  }
}

// A decided bit, followed by the opposite bits owed for the middle cases
// before it.
inline void cabac_emit_decided_bit(CabacEncoderState* state, unsigned bit) {
  cabac_emit_bit(state, bit);
  for (; state->outstanding_bits > 0; --state->outstanding_bits) cabac_emit_bit(state, bit ^ 1);
}

// Codes one bin (only the low 16 bits of symbol count, 0 or not) with ctx:
// the symbol 1 takes the lower part of the interval, in proportion to its
// count, the symbol 0 the rest.
inline void cabac_encode_bin(CabacEncoderState* state, unsigned symbol, BinContext* ctx) {
  const unsigned range = state->high - state->low + 1;
  const unsigned split = h26l::cabac_symbol1_range(range, *ctx);
  const unsigned bin = (symbol & 0xFFFF) != 0 ? 1 : 0;
  if (bin)
    state->high = state->low + split - 1;
  else
    state->low += split;
  h26l::cabac_context_update(ctx, bin);
  for (;;) {
    if (state->high < 0x8000) {
      cabac_emit_decided_bit(state, 0);
    } else if (state->low >= 0x8000) {
      cabac_emit_decided_bit(state, 1);
      state->low -= 0x8000;
      state->high -= 0x8000;
    } else if (state->low >= 0x4000 && state->high <= 0xBFFF) {
      ++state->outstanding_bits;
      state->low -= 0x4000;
      state->high -= 0x4000;
    } else {
      break;
    }
    state->low <<= 1;
    state->high = 2 * state->high + 1;
  }
}

// Terminates the code with two bits that put every continuation inside the
// final interval, and stores the incomplete last byte (its high bits 0).
inline void cabac_finish_encoding(CabacEncoderState* state) {
  ++state->outstanding_bits;
  cabac_emit_decided_bit(state, state->low >= 0x4000 ? 1 : 0);
  if (state->free_bits != 8) {
    state->stream->put_byte(static_cast<std::uint8_t>(state->pending_byte >> state->free_bits));
    state->free_bits = 8;
  }
}

// The length in bits the code would have if it were terminated now: whole
// bytes, the collected and the owed bits and the two termination bits.
inline int cabac_bits_written(const CabacEncoderState* state) {
  return 8 * state->stream->byte_offset - state->free_bits + static_cast<int>(state->outstanding_bits) + 10;
}

}  // namespace enc
