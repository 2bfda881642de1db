// What the decoder's fuzz targets share: one run of the decoder program's
// entry on one input.
#pragma once

#include <cstddef>
#include <cstdint>

namespace h26l::fuzz {

// The file formats of the decoder's configuration (its "NAL mode").
enum class DecoderFileFormat { kPlain = 0, kRtp = 1 };

// An input is one byte of decoder settings followed by the bitstream file:
// bit 0 of the first byte is the constrained-intra flag of the decoder's
// configuration, bits 1-2 choose its frame buffer size (1, 2, 5 or 16), bit 3
// its symbol mode (UVLC or CABAC); the parameter set of an RTP file overrides
// them all. The run decodes the whole file into /dev/null with a small
// reference file for the SNR; a documented error exit is a valid outcome.
void run_decoder(const std::uint8_t* data, std::size_t size, DecoderFileFormat format);

}  // namespace h26l::fuzz
