// UVLC mappings from element values to code numbers, the codeword writer,
// the partition write function of UVLC slices and the encoder trace.
#pragma once

#include <cstdint>

#include "encoder/bitstream.h"

namespace enc {

// Mappings (value_a, value_b) -> bit_len, info of the element's code number.
void MapUnsignedValue(int value_a, int value_b, int* bit_len, int* info);
void MapSignedValue(int value_a, int value_b, int* bit_len, int* info);
void MapIntraCBP(int value_a, int value_b, int* bit_len, int* info);
void MapInterCBP(int value_a, int value_b, int* bit_len, int* info);
void MapIntraModePair(int value_a, int value_b, int* bit_len, int* info);
void MapLevelRunSingleScan(int value_a, int value_b, int* bit_len, int* info);
void MapLevelRunDoubleScan(int value_a, int value_b, int* bit_len, int* info);
void MapLevelRunChromaDC(int value_a, int value_b, int* bit_len, int* info);

// Sets se->code from bit_len and info.
void BuildUVLCCodeword(SyntaxElement* se);
// Appends the bit_len bits of se->code to the bitstream, first bit first.
void WriteUVLCBits(const SyntaxElement* se, Bitstream* stream);
// The write_element of UVLC slices: maps, builds, writes and, for header
// elements, traces; returns the bits.
int WriteElementUVLC(SyntaxElement* se, DataPartition* partition);

// How a traced element shows its bits: UVLC codewords show them; elements
// written through CABAC have no codeword and show none.
enum class TraceBits { kCodeword, kNone };

// One line of the trace file for se (nothing when no trace file is open).
void TraceCodeword(const SyntaxElement* se, TraceBits bits = TraceBits::kCodeword);

}  // namespace enc
