// The binary arithmetic decoder, the mirror of encoder/arith_coder.h: the
// same interval arithmetic and context updates, with the code bits taken
// from each byte least significant bit first.
#pragma once

#include "decoder/global.h"

namespace dec {

using h26l::BinContext;

// A terminated code is never more than 14 bits shorter than what the decoder
// has read (it reads 16 bits ahead): a load beyond this many bytes past the
// slice data means that the code ran out.
inline constexpr int kCodeReadAhead = 2;

// The next code bit. Past the slice data the bytes read as 0xFF, the fill of
// the slice buffer, without reading memory there.
inline unsigned cabac_next_bit(CabacDecoderState* state) {
  if (state->bits_left == 0) {
    int& offset = *state->byte_offset_ptr;
    if (offset < state->code_end) {
      state->pending_byte = state->code_buffer[offset];
    } else {
      state->pending_byte = 0xFF;
      if (offset >= state->code_end + kCodeReadAhead) state->damaged = true;
    }
    ++offset;
    state->bits_left = 8;
  }
  const unsigned bit = state->pending_byte & 1;
  state->pending_byte >>= 1;
  --state->bits_left;
  return bit;
}

// Starts the decoder on the bitstream's buffer at start_byte, which becomes
// its byte_offset, reading the first 16 code bits. The bitstream's
// byte_length (set when the slice or partition was loaded) ends the data.
inline void cabac_start_decoding(CabacDecoderState* state, const byte* buffer, int start_byte, Bitstream* bitstream) {
  state->code_buffer = buffer;
  state->byte_offset_ptr = &bitstream->byte_offset;
  state->code_end = bitstream->byte_length;
  state->damaged = false;
  bitstream->byte_offset = start_byte;
  state->bits_left = 0;
  state->value = 0;
  for (int i = 0; i < 16; ++i) state->value = 2 * state->value + cabac_next_bit(state);
  state->low = 0;
  state->high = 0xFFFF;
}

// Decodes one bin with ctx; 0 once the code is damaged, which ends every bin
// string at once.
inline unsigned cabac_decode_bin(CabacDecoderState* state, BinContext* ctx) {
  if (state->damaged) return 0;
  const unsigned range = state->high - state->low + 1;
  const unsigned split = h26l::cabac_symbol1_range(range, *ctx);
  unsigned bin;
  if (state->value - state->low < split) {
    bin = 1;
    state->high = state->low + split - 1;
  } else {
    bin = 0;
    state->low += split;
  }
  h26l::cabac_context_update(ctx, bin);
  for (;;) {
    if (state->high < 0x8000) {
      // the interval lies in the lower half
    } else if (state->low >= 0x8000) {
      state->low -= 0x8000;
      state->high -= 0x8000;
      state->value -= 0x8000;
    } else if (state->low >= 0x4000 && state->high <= 0xBFFF) {
      state->low -= 0x4000;
      state->high -= 0x4000;
      state->value -= 0x4000;
    } else {
      break;
    }
    state->low <<= 1;
    state->high = 2 * state->high + 1;
    state->value = 2 * state->value + cabac_next_bit(state);
  }
  return bin;
}

// The code bits consumed so far.
inline int cabac_bits_read(const CabacDecoderState* state) {
  return 8 * *state->byte_offset_ptr - state->bits_left - 16;
}

}  // namespace dec
