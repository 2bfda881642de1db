/*
 * Prints the bucket table and judges the decoder's settings against it. The decoder rate selects a
 * bucket or a point between two, which gives the least buffer and delay to compare with the
 * configured ones. The verdict is only printed; nothing is returned or changed.
 */
#include "decoder/leaky_bucket.h"

#include <cstdio>

#include "common/error.h"
#include "common/leaky_bucket_file.h"

namespace dec {

void check_hrd_compliance(InputSettings* inp) {
  h26l::LeakyBucketParams params;
  {
    h26l::FilePtr file = h26l::open_file(inp->LeakyBucketParamFile, "rb");
    if (!file) h26l::error_exitf(1, "Error open file %s \n", inp->LeakyBucketParamFile);
    params = h26l::read_leaky_bucket_params(file.get());
  }
  const std::vector<h26l::LeakyBucket>& buckets = params.buckets;
  std::printf(" Number Leaky Buckets: %8ld \n\n", static_cast<long>(params.count));
  for (const h26l::LeakyBucket& b : buckets)
    std::printf(" %8ld %8ld %8ld \n", static_cast<long>(b.rate), static_cast<long>(b.buffer), static_cast<long>(b.delay));

  const std::uint32_t rate = inp->Rate_decoder;
  // Ends as the number of leading buckets whose rate does not exceed the decoder's, given rising
  // rates: 100, 200, 300 with rate 250 gives 2.
  std::size_t i = 0;
  while (i < buckets.size() && !(rate < buckets[i].rate)) ++i;
  std::printf("\n");
  // Also catches an empty table, so buckets[i - 1] and back() below exist.
  if (i == 0) {
    std::printf(" Decoder Rate is too small; HRD cannot be verified \n");
    return;
  }

  float min_buffer;
  float min_delay;
  if (i < buckets.size()) {
    const h26l::LeakyBucket& lo = buckets[i - 1];
    const h26l::LeakyBucket& hi = buckets[i];
    // Linear interpolation; hi.rate exceeds lo.rate here, so d is positive. Rates 200 and 300 with
    // buffers 1000 and 600 give 800 at rate 250.
    const long double d = static_cast<long double>(hi.rate) - lo.rate;
    const long double a = static_cast<long double>(rate) - lo.rate;
    const long double b = static_cast<long double>(hi.rate) - rate;
    min_buffer = static_cast<float>((static_cast<long double>(lo.buffer) * b + static_cast<long double>(hi.buffer) * a) / d);
    min_delay = static_cast<float>((static_cast<long double>(lo.delay) * b + static_cast<long double>(hi.delay) * a) / d);
  } else {
    // From the highest rate upwards the last bucket applies unchanged.
    min_buffer = static_cast<float>(buckets.back().buffer);
    min_delay = static_cast<float>(buckets.back().delay);
  }
  std::printf(" Min.buffer %8.2f Decoder buffer size %ld \n Minimum Delay %8.2f DecoderDelay %ld \n",
              static_cast<double>(min_buffer), static_cast<long>(inp->B_decoder), static_cast<double>(min_delay),
              static_cast<long>(inp->F_decoder));
  // Both comparisons are strict: a buffer exactly as large as the minimum does not comply.
  const bool compliant = static_cast<double>(min_buffer) < static_cast<double>(inp->B_decoder) &&
                         static_cast<double>(min_delay) < static_cast<double>(inp->F_decoder);
  std::printf(compliant ? " HRD Compliant \n" : " HRD Non Compliant \n");
}

}  // namespace dec
