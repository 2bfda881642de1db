// The arithmetic encoder state of one data partition, and the context sets of
// a CABAC slice (defined in common/, shared with the decoder).
#pragma once

#include "common/cabac_context.h"

namespace enc {

using h26l::BinContext;
using h26l::MotionContextSet;
using h26l::TextureContextSet;

struct Bitstream;

// Plain integers and one link: a copy of the record is a copy of the coder.
struct CabacEncoderState {
  unsigned low = 0;               // lower end of the interval, 16 significant bits
  unsigned high = 0;              // upper end of the interval
  unsigned pending_byte = 0;      // bit collector, bits enter at bit 7
  int free_bits = 8;              // bits still missing in pending_byte
  unsigned outstanding_bits = 0;  // follow-on bits still owed
  // The partition's bitstream: the code goes to its buffer at its byte_offset.
  // The buffer can grow while a slice is written, so the coder reaches it
  // through the Bitstream rather than through a pointer into the bytes.
  Bitstream* stream = nullptr;
};

}  // namespace enc
