// Reading the leaky-bucket parameter file: a big-endian 32-bit bucket count,
// then rate, buffer size and initial delay per bucket, each big-endian 32-bit.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

namespace h26l {

struct LeakyBucket {
  std::uint32_t rate = 0;
  std::uint32_t buffer = 0;
  std::uint32_t delay = 0;
};

struct LeakyBucketParams {
  std::uint32_t count = 0;           // the count as the file states it
  std::vector<LeakyBucket> buckets;  // the complete triples actually present, at most count
};

// Reads four bytes, the first most significant. Missing bytes read as 255;
// ok (when given) becomes false if any byte was missing.
std::uint32_t get_big_endian_u32(std::FILE* file, bool* ok = nullptr);

// Reads the count and then triples until the count is reached or the file
// ends; the count never sizes an allocation or bounds a loop by itself.
LeakyBucketParams read_leaky_bucket_params(std::FILE* file);

}  // namespace h26l
