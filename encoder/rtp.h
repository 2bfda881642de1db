// The RTP packet file writer as the sequence and slice framing use it.
#pragma once

#include <cstdint>
#include <cstdio>

namespace enc {

// The parameter-set packet; returns its packet length in bytes (negative on failure).
int WriteRTPParameterSetPacket(std::FILE* file);
// Advances the RTP timestamp for a new picture.
void UpdateRTPTimestamp(int tr);
// Writes the RTP slice header into partition 0; returns its bits.
int WriteRTPSliceHeader();
// One slice or partition packet; returns its packet length.
int WriteRTPSlicePacket(int marker, int kind, const std::uint8_t* data, int length, std::FILE* file);

}  // namespace enc
