// The vector forms of the sums-of-differences kernels against the plain
// forms: the same random inputs (uniform, extremes 0/255, and flat areas),
// every block size and window size, exactly the same outputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <random>
#include <vector>

#include "common/kernels.h"

namespace {

using h26l::byte;

// Samples of one of three kinds: uniform, only 0 and 255, or mostly one value
// with a few outliers (long runs of equal SADs, ties everywhere).
std::vector<byte> random_samples(std::mt19937& rng, std::size_t n, int kind) {
  std::vector<byte> v(n);
  std::uniform_int_distribution<int> any(0, 255);
  for (auto& s : v) {
    const int r = any(rng);
    s = static_cast<byte>(kind == 0 ? r : kind == 1 ? (r & 1) * 255 : (r < 8 ? any(rng) : 128));
  }
  return v;
}

std::vector<const h26l::SadKernels*> vector_forms() {
  std::vector<const h26l::SadKernels*> forms;
  if (h26l::sad_kernels_avx2()) forms.push_back(h26l::sad_kernels_avx2());
  return forms;
}

TEST(KernelsSad, WindowSadsMatchThePlainFormForEveryWindowSize) {
  const auto& plain = h26l::sad_kernels_scalar();
  std::mt19937 rng(1);
  for (const auto* fast : vector_forms()) {
    for (int side : {1, 3, 9, 15, 16, 17, 31, 33, 47, 79}) {
      for (int kind = 0; kind < 3; ++kind) {
        const int width = side + 15;
        const std::ptrdiff_t stride = width + 32 + side % 7;  // the slack the vector forms may read
        const std::ptrdiff_t pitch = (side + 15) / 16 * 16;
        const auto source = random_samples(rng, 256, kind);
        const auto ref = random_samples(rng, static_cast<std::size_t>(stride * (width + 1)), kind);
        const std::size_t entries = static_cast<std::size_t>(16 * side * pitch);
        std::vector<std::uint16_t> want(entries, 0), got(entries, 0);
        plain.window_sads(source.data(), ref.data(), stride, side, want.data(), pitch);
        fast->window_sads(source.data(), ref.data(), stride, side, got.data(), pitch);
        for (int b = 0; b < 16; ++b)
          for (int dy = 0; dy < side; ++dy)
            for (int dx = 0; dx < side; ++dx) {
              const std::size_t i = static_cast<std::size_t>(b * side * pitch + dy * pitch + dx);
              ASSERT_EQ(got[i], want[i]) << fast->name << " side " << side << " kind " << kind << " block " << b
                                         << " offset " << dx << "," << dy;
            }
      }
    }
  }
}

TEST(KernelsSad, WindowSadsOfTheExtremesReachTheLargestSum) {
  // A source of 255 against a reference of 0: every 4x4 SAD is 16 * 255.
  const std::vector<byte> source(256, 255);
  const std::vector<byte> ref(64 * 64, 0);
  for (const auto* k : {&h26l::sad_kernels_scalar(), h26l::sad_kernels_avx2()}) {
    if (!k) continue;
    std::vector<std::uint16_t> out(16 * 3 * 16, 0);
    k->window_sads(source.data(), ref.data(), 64, 3, out.data(), 16);
    for (int b = 0; b < 16; ++b) EXPECT_EQ(out[static_cast<std::size_t>(b * 48 + 16 + 2)], 16 * 255) << k->name;
  }
}

TEST(KernelsSad, FirstBelowFindsTheFirstMatchFromAnyStart) {
  const auto& plain = h26l::sad_kernels_scalar();
  std::mt19937 rng(2);
  std::uniform_int_distribution<int> value(0, 2000);
  for (const auto* fast : vector_forms()) {
    for (int count : {0, 1, 7, 8, 9, 81, 1089}) {
      std::vector<int> v(static_cast<std::size_t>(count));
      for (auto& x : v) x = value(rng);
      for (int limit : {-1, 0, 5, 100, 1000, 2001, 1 << 30}) {
        for (int start = 0; start <= count; start += 1 + count / 9) {
          ASSERT_EQ(fast->first_below(v.data(), start, count, limit), plain.first_below(v.data(), start, count, limit))
              << fast->name << " count " << count << " limit " << limit << " start " << start;
        }
      }
    }
  }
}

TEST(KernelsSad, SatdAndSadMatchThePlainFormForEveryBlockSize) {
  const auto& plain = h26l::sad_kernels_scalar();
  std::mt19937 rng(3);
  for (const auto* fast : vector_forms()) {
    for (int w : {4, 8, 16}) {
      for (int h : {4, 8, 16}) {
        for (int kind = 0; kind < 3; ++kind) {
          for (int trial = 0; trial < 20; ++trial) {
            const std::ptrdiff_t stride = 16 + 4 * trial;
            const auto source = random_samples(rng, 256, kind);
            const auto ref = random_samples(rng, static_cast<std::size_t>(stride * 16), kind);
            ASSERT_EQ(fast->satd(source.data(), 16, ref.data(), stride, w, h),
                      plain.satd(source.data(), 16, ref.data(), stride, w, h))
                << fast->name << " " << w << "x" << h << " kind " << kind;
            ASSERT_EQ(fast->sad(source.data(), 16, ref.data(), stride, w, h),
                      plain.sad(source.data(), 16, ref.data(), stride, w, h))
                << fast->name << " " << w << "x" << h << " kind " << kind;
            // The terms one by one, and nothing written past them.
            for (bool hadamard : {true, false}) {
              const auto each = hadamard ? fast->satd_each : fast->sad_each;
              const auto plain_each = hadamard ? plain.satd_each : plain.sad_each;
              std::uint16_t want[17], got[17];
              std::fill(std::begin(want), std::end(want), 0xAAAA);
              std::fill(std::begin(got), std::end(got), 0xAAAA);
              const int want_sum = plain_each(source.data(), 16, ref.data(), stride, w, h, want);
              ASSERT_EQ(each(source.data(), 16, ref.data(), stride, w, h, got), want_sum)
                  << fast->name << " " << w << "x" << h << " kind " << kind << " hadamard " << hadamard;
              ASSERT_EQ(want_sum, hadamard ? plain.satd(source.data(), 16, ref.data(), stride, w, h)
                                           : plain.sad(source.data(), 16, ref.data(), stride, w, h));
              for (int i = 0; i < 17; ++i)
                ASSERT_EQ(got[i], want[i]) << fast->name << " " << w << "x" << h << " kind " << kind << " hadamard "
                                           << hadamard << " block " << i;
              ASSERT_EQ(want[w / 4 * h / 4], 0xAAAA);
            }
          }
        }
      }
    }
  }
}

TEST(KernelsSad, SatdOfAFlatDifferenceIsHalfItsOnlyCoefficient) {
  // Differences of 1 everywhere: each 4x4 block has the one coefficient 16.
  const std::vector<byte> source(256, 101);
  const std::vector<byte> ref(256, 100);
  for (const auto* k : {&h26l::sad_kernels_scalar(), h26l::sad_kernels_avx2()}) {
    if (!k) continue;
    EXPECT_EQ(k->satd(source.data(), 16, ref.data(), 16, 16, 16), 16 * 8) << k->name;
    EXPECT_EQ(k->satd(source.data(), 16, ref.data(), 16, 4, 8), 2 * 8) << k->name;
    EXPECT_EQ(k->sad(source.data(), 16, ref.data(), 16, 8, 4), 32) << k->name;
    std::uint16_t each[16];
    EXPECT_EQ(k->satd_each(source.data(), 16, ref.data(), 16, 8, 16, each), 8 * 8) << k->name;
    EXPECT_EQ(each[7], 8) << k->name;
  }
}

}  // namespace
