/*
 * Decodes the file in one forward pass, stopping at the first incomplete triple.
 */
#include "common/leaky_bucket_file.h"

namespace h26l {

std::uint32_t get_big_endian_u32(std::FILE* file, bool* ok) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    int c = std::fgetc(file);
    if (c == EOF) {
      if (ok) *ok = false;
      // EOF is negative, so merging it unchanged would overwrite the bytes already read.
      c = 0xFF;
    }
    value = (value << 8) | static_cast<std::uint32_t>(c);
  }
  return value;
}

LeakyBucketParams read_leaky_bucket_params(std::FILE* file) {
  LeakyBucketParams params;
  // An empty file gives count 4294967295, but the first triple then fails and buckets stays empty.
  params.count = get_big_endian_u32(file);
  for (std::uint32_t i = 0; i < params.count; ++i) {
    bool ok = true;
    LeakyBucket bucket;
    bucket.rate = get_big_endian_u32(file, &ok);
    bucket.buffer = get_big_endian_u32(file, &ok);
    bucket.delay = get_big_endian_u32(file, &ok);
    if (!ok) break;
    params.buckets.push_back(bucket);
  }
  return params;
}

}  // namespace h26l
