// Leaky-bucket parameters and their file.
#include "encoder/leaky_bucket.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <new>
#include <utility>

#include "common/error.h"
#include "common/file.h"
#include "encoder/global.h"

namespace enc {

// Shifting makes the byte order independent of the host: 0x00012345 is written as 00 01 23 45.
// Output is buffered, so a true result does not yet prove that the bytes reached the file.
bool put_big_endian_u32(std::uint32_t value, std::FILE* file) {
  const unsigned char bytes[4] = {static_cast<unsigned char>(value >> 24), static_cast<unsigned char>(value >> 16),
                                  static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
  return std::fwrite(bytes, 1, 4, file) == 4;
}

// Exchange sort in place: after pass i the smallest remaining value stands at index i. The vector
// must hold at least n values; those past n are left alone.
void sort_ascending(int n, std::vector<std::uint32_t>& values) {
  for (int i = 0; i < n - 1; ++i)
    for (int j = i + 1; j < n; ++j)
      if (values[static_cast<std::size_t>(j)] < values[static_cast<std::size_t>(i)])
        std::swap(values[static_cast<std::size_t>(i)], values[static_cast<std::size_t>(j)]);
}

namespace {

// Reads a rate file character by character, so that a file (or device) that
// never ends is read only as far as its rates reach: at most kMaxRateFileBytes.
class RateReader {
 public:
  // The reader only borrows the file; the caller keeps it open and closes it.
  explicit RateReader(std::FILE* file) : file_(file) {}

  // The next number, as a "%ld" conversion reads it. False when no number
  // follows, it lies outside 1..2^32-1 or the reader has gone too far.
  bool next(std::uint32_t* rate) {
    int c = get();
    while (c != EOF && std::isspace(c)) c = get();
    bool negative = false;
    if (c == '+' || c == '-') {
      negative = c == '-';
      c = get();
    }
    // A sign with no digit right after it is not a number.
    if (c == EOF || !std::isdigit(c)) return false;
    unsigned long long value = 0;
    bool too_large = false;
    for (; c != EOF && std::isdigit(c); c = get()) {
      value = value * 10 + static_cast<unsigned>(c - '0');
      // Pinning the value just above the limit keeps it too large while further digits are
      // consumed, and keeps value * 10 from overflowing however long the number is.
      if (value > 0xFFFFFFFFull) {
        too_large = true;
        value = 0xFFFFFFFFull + 1;
      }
    }
    unget(c);  // the character after the digits starts what follows
    if (negative || too_large || value == 0) return false;
    *rate = static_cast<std::uint32_t>(value);
    return true;
  }

 private:
  static constexpr long kMaxRateFileBytes = 1 << 20;
  int get() {
    // Reporting EOF at the limit ends the loops in next() just as a real end of file does.
    if (consumed_ >= kMaxRateFileBytes) return EOF;
    ++consumed_;
    return std::getc(file_);
  }
  void unget(int c) {
    if (c == EOF) return;
    std::ungetc(c, file_);
    // The character will be read again, so it must not count twice towards the limit.
    --consumed_;
  }
  std::FILE* file_;
  long consumed_ = 0;
};

}  // namespace

// On a return of 0 the first entries of rates may already be overwritten, so the caller has to
// fill all n itself, as init_buffer does.
int read_leaky_bucket_rates(int n, std::vector<std::uint32_t>& rates) {
  h26l::FilePtr f = h26l::open_file(inp->LeakyBucketRateFile, "r");
  if (!f) {
    std::printf(" LeakyBucketRate File does not exist; using rate calculated from avg. rate \n");
    return 0;
  }
  RateReader reader(f.get());
  for (int i = 0; i < n; ++i) {
    if (!reader.next(&rates[static_cast<std::size_t>(i)])) {
      std::printf(" Leaky BucketRateFile does not have valid entries;\n using rate calculated from avg. rate \n");
      return 0;
    }
  }
  return 1;
}

// The file holds the count and then Rmin, Bmin and Fmin of each bucket, 4 bytes apiece: 2 buckets
// make 28 bytes.
void write_leaky_bucket_params(int n, const std::vector<std::uint32_t>& rmin, const std::vector<std::uint32_t>& bmin,
                               const std::vector<std::uint32_t>& fmin) {
  h26l::FilePtr f = h26l::open_file(inp->LeakyBucketParamFile, "wb");
  if (!f) h26l::error_exitf(1, "Error open file %s  \n", inp->LeakyBucketParamFile);
  bool ok = put_big_endian_u32(static_cast<std::uint32_t>(n), f.get());
  std::printf(" Number Leaky Buckets: %ld \n     Rmin     Bmin     Fmin \n", static_cast<long>(n));
  for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
    // The call stands left of the && so that it still runs after an earlier failure, while ok
    // stays false once a write has failed.
    ok = put_big_endian_u32(rmin[i], f.get()) && ok;
    ok = put_big_endian_u32(bmin[i], f.get()) && ok;
    ok = put_big_endian_u32(fmin[i], f.get()) && ok;
    std::printf(" %8ld %8ld %8ld \n", static_cast<long>(rmin[i]), static_cast<long>(bmin[i]),
                static_cast<long>(fmin[i]));
  }
  // The close comes first in the test because buffered bytes may fail only when they are flushed.
  if (!h26l::close_file_checked(f) || !ok) h26l::error_exitf(500, "Error writing file %s", inp->LeakyBucketParamFile);
}

// Simulates the coded frames twice for each rate: the first pass finds the buffer size, the second
// the initial fullness. The examples below use frames of 2000, 7000 and 3000 bits with FrameSkip
// 2.
void init_buffer() {
  const int count = frame_bits_count();
  const int n = inp->NumberofLeakyBuckets;
  std::printf("--------------------------------------------------------------------------\n");
  std::printf(" Total Frames:  %ld (%d) \n", static_cast<long>(count), inp->FramesToBeEncoded);

  std::vector<long long> fullness;
  std::vector<std::uint32_t> rmin, bmin, fmin;
  // One entry more than there are frames, because both passes store the level that follows frame j
  // at j + 1.
  h26l::allocate_or_exit("init_buffer: buffer_frame", [&] { fullness.assign(static_cast<std::size_t>(count) + 1, 0); });
  h26l::allocate_or_exit("init_buffer: Rmin", [&] { rmin.assign(static_cast<std::size_t>(n), 0); });
  h26l::allocate_or_exit("init_buffer: Bmin", [&] { bmin.assign(static_cast<std::size_t>(n), 0); });
  h26l::allocate_or_exit("init_buffer: Fmin", [&] { fmin.assign(static_cast<std::size_t>(n), 0); });

  // Signed 64-bit arithmetic throughout: a large picture followed by small
  // ones drives the fullness below zero.
  long long sum = 0;
  for (int bits : seq->frame_bits) sum += bits;
  const long long avg = count > 0 ? sum / count : 0;
  const long long frame_rate = img->frame_rate;
  const long long period = inp->FrameSkip + 1;

  if (read_leaky_bucket_rates(n, rmin) == 0) {
    // The average rate, then steps of a quarter of it: avg is 4000 and period 3, so the rates are
    // 30 * 4000 / 3 = 40000, then 50000, 60000 and so on.
    rmin[0] = static_cast<std::uint32_t>(frame_rate * avg / period);
    for (std::size_t i = 1; i < static_cast<std::size_t>(n); ++i)
      rmin[i] = static_cast<std::uint32_t>(rmin[i - 1] + frame_rate * (avg / 4) / period);
  }
  // Rates from the file may come in any order; the calculated ones already ascend.
  sort_ascending(n, rmin);

  // The first pass starts at this level and is capped by it. Only the drop below it enters bmin,
  // so its exact size cancels out.
  const long long init_full = 20 * avg;
  for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
    // Bits that arrive during one coded frame: 40000 * 3 / 30 = 4000.
    const long long rate_per_frame = static_cast<long long>(rmin[i]) * period / frame_rate;

    long long low = init_full;
    int lowest_frame = 0;
    fullness[0] = init_full;
    // A frame's bits leave at once, then the refill is capped at init_full. From 80000 the level
    // goes to 78000, back to 80000, then to its lowest, 73000, at frame 1, so bmin is 7000.
    for (int j = 0; j < count; ++j) {
      fullness[static_cast<std::size_t>(j)] -= seq->frame_bits[static_cast<std::size_t>(j)];
      if (fullness[static_cast<std::size_t>(j)] < low) {
        low = fullness[static_cast<std::size_t>(j)];
        lowest_frame = j;
      }
      fullness[static_cast<std::size_t>(j) + 1] =
          std::min(fullness[static_cast<std::size_t>(j)] + rate_per_frame, init_full);
    }
    bmin[i] = static_cast<std::uint32_t>(init_full - low);

    // Starts with just the bits of frame 0 and adds each shortfall to the delay. Frame 0 leaves 0,
    // the refill gives 4000, and frame 1 lacks 3000, so fmin is 2000 + 3000 = 5000.
    long long delay = 0;
    if (count > 0) {
      delay = seq->frame_bits[0];
      fullness[0] = seq->frame_bits[0];
      for (int k = 0; k <= lowest_frame; ++k) {
        long long& level = fullness[static_cast<std::size_t>(k)];
        level -= seq->frame_bits[static_cast<std::size_t>(k)];
        if (level < 0) {
          delay -= level;
          level = 0;
        }
        fullness[static_cast<std::size_t>(k) + 1] = level + rate_per_frame;
        // A level above bmin means a buffer of that size would be full, and from full it can serve
        // the remaining frames, so the start needs no further bits.
        if (fullness[static_cast<std::size_t>(k) + 1] > static_cast<long long>(bmin[i])) break;
      }
    }
    fmin[i] = static_cast<std::uint32_t>(delay);
  }

  write_leaky_bucket_params(n, rmin, bmin, fmin);
}

}  // namespace enc
