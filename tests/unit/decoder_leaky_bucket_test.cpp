/*
 * Leaky bucket parameter files are written to a temporary path, check_hrd_compliance is run on
 * them, and its printed report is compared as text. The report is the only result examined: first
 * the table read from the file, then the minimum buffer and delay for the decoder's rate, then the
 * verdict. The expected strings therefore depend on exact column widths and spacing.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "decoder/leaky_bucket.h"
#include "decoder_test_stream.h"

using namespace dec;

namespace {

// Each word is stored most significant byte first whatever the host's byte order; 300 becomes 00
// 00 01 2C.
std::vector<byte> big_endian(std::initializer_list<std::uint32_t> words) {
  std::vector<byte> out;
  for (std::uint32_t w : words)
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<byte>(w >> shift));
  return out;
}

// Runs the check on a parameter file with the given content; returns what it printed.
std::string check(const std::vector<byte>& content, std::uint32_t rate, std::uint32_t buffer, std::uint32_t delay) {
  // mkstemp replaces the X characters in place, so the name must be a writable array and not a
  // string literal.
  char name[] = "/tmp/leaky_bucket_XXXXXX";
  const int fd = mkstemp(name);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
  // The descriptor is closed before the check, which gets only the file's name through the
  // settings.
  close(fd);
  InputSettings inp;
  std::snprintf(inp.LeakyBucketParamFile, sizeof inp.LeakyBucketParamFile, "%s", name);
  inp.Rate_decoder = rate;
  inp.B_decoder = buffer;
  inp.F_decoder = delay;
  testing::internal::CaptureStdout();
  check_hrd_compliance(&inp);
  std::remove(name);
  return testing::internal::GetCapturedStdout();
}

// The leading 2 is the bucket count; each bucket is then a rate, a buffer size and a delay.
const std::vector<byte> kTwoBuckets = big_endian({2, 300, 10, 10, 400, 20, 30});

}  // namespace

// Rate 350 lies halfway between 300 and 400, so the minimum buffer is 10 + 0.5 * 10 = 15 and the
// minimum delay 10 + 0.5 * 20 = 20. Compliance needs strictly more than both: buffer 15 fails and
// 16 passes, and delay 20 fails while 21 passes. A rate above the last bucket uses that bucket's
// values unchanged, while one below the first gives no verdict.
TEST(DecoderLeakyBucket, InterpolatesBetweenNeighbouringBuckets) {
  const std::string header = " Number Leaky Buckets:        2 \n\n      300       10       10 \n      400       20       30 \n\n";
  const struct {
    std::uint32_t rate, buffer, delay;
    const char* result;
  } cases[] = {
      {350, 15, 21, " Min.buffer    15.00 Decoder buffer size 15 \n Minimum Delay    20.00 DecoderDelay 21 \n HRD Non Compliant \n"},
      {350, 16, 21, " Min.buffer    15.00 Decoder buffer size 16 \n Minimum Delay    20.00 DecoderDelay 21 \n HRD Compliant \n"},
      {350, 16, 20, " Min.buffer    15.00 Decoder buffer size 16 \n Minimum Delay    20.00 DecoderDelay 20 \n HRD Non Compliant \n"},
      {300, 11, 11, " Min.buffer    10.00 Decoder buffer size 11 \n Minimum Delay    10.00 DecoderDelay 11 \n HRD Compliant \n"},
      {400, 21, 31, " Min.buffer    20.00 Decoder buffer size 21 \n Minimum Delay    30.00 DecoderDelay 31 \n HRD Compliant \n"},
      {900, 20, 30, " Min.buffer    20.00 Decoder buffer size 20 \n Minimum Delay    30.00 DecoderDelay 30 \n HRD Non Compliant \n"},
      {299, 99, 99, " Decoder Rate is too small; HRD cannot be verified \n"},
  };
  for (const auto& c : cases) EXPECT_EQ(check(kTwoBuckets, c.rate, c.buffer, c.delay), header + c.result) << c.rate;
}

TEST(DecoderLeakyBucket, ReadsOnlyTheTriplesTheFileHolds) {
  // The count promises far more than the file holds: the complete triples are
  // used, the partial one and the rest are not read.
  std::vector<byte> content = big_endian({0xFFFFFFFFu, 300, 10, 10, 400, 20, 30, 500});
  const std::string out = check(content, 350, 16, 21);
  // The count is printed as the file states it, even though only two rows follow; the lone 500
  // begins a triple that is not complete.
  EXPECT_EQ(out.find(" Number Leaky Buckets: 4294967295 \n\n      300       10       10 \n      400       20       30 \n\n"), 0u) << out;
  EXPECT_NE(out.find(" HRD Compliant \n"), std::string::npos);
  // With no buckets, no rate can be matched, so even zero requirements end in the too-small
  // message.
  EXPECT_EQ(check(big_endian({0}), 350, 0, 0), " Number Leaky Buckets:        0 \n\n\n Decoder Rate is too small; HRD cannot be verified \n");
}
