// Leaky-bucket parameters: for each channel rate the smallest buffer and
// initial fullness with which a decoder fed at that rate never underflows.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

namespace enc {

// The whole computation from frame_bits, the parameter file and its table.
void init_buffer();
// Fills rates with the first n rates of the rate file; 1 when all n were
// read, else 0 (after a message).
int read_leaky_bucket_rates(int n, std::vector<std::uint32_t>& rates);
void sort_ascending(int n, std::vector<std::uint32_t>& values);
// Writes the parameter file and prints the table.
void write_leaky_bucket_params(int n, const std::vector<std::uint32_t>& rmin, const std::vector<std::uint32_t>& bmin,
                               const std::vector<std::uint32_t>& fmin);
// Writes value most significant byte first; false when the write failed.
bool put_big_endian_u32(std::uint32_t value, std::FILE* file);

}  // namespace enc
