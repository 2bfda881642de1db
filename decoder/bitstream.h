// Plain bitstream files: cutting the file into slices at start codes, the
// per-slice choice of readers, UVLC codeword reading and the decoder trace.
#pragma once

#include <vector>

#include "decoder/global.h"

namespace dec {

// GetOneSliceIntoSourceBitBuffer's result for a slice too large to hold; the
// file position then rests at the following start code.
inline constexpr int kSliceRefused = -2;

int OpenInputBitstream(const char* name);
void CloseInputBitstream();

// Loads the slice at the file position into buffer (growing it as needed):
// its byte count, 0 when fewer than 4 bytes are left, -1 when no start code is
// found, kSliceRefused for a slice beyond kMaxSliceBufferSize.
int GetOneSliceIntoSourceBitBuffer(ImageState* img, InputSettings* inp, std::vector<byte>& buffer);

// 0 or 1 (the start code's info field) or -1 when the four bytes are none.
int TestStartCode(const byte* four_bytes);

// Length of the codeword at bit_offset, its info field in *info; -1 when the
// codeword runs past byte index byte_length or is longer than 33 bits (then
// *info is untouched). buffer holds at least byte_length + 1 bytes.
int GETVLCSymbol(const byte* buffer, int bit_offset, int* info, int byte_length);

void select_slice_readers(ImageState* img, InputSettings* inp);

int readSliceUVLC(ImageState* img, InputSettings* inp);
int readSliceCABAC(ImageState* img, InputSettings* inp);

int ReadElementUVLC(SyntaxElement* se, ImageState* img, InputSettings* inp, DataPartition* partition);
int UVLCSliceDataEnded(ImageState* img, InputSettings* inp);

// One UVLC line of "trace_dec.txt".
void TraceCodeword(const char* label, int bit_len, int info, int value_a, int value_b);

}  // namespace dec
