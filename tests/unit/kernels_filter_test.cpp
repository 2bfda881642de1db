// The vector form of the deblocking filter against the plain form: the four
// segments of an edge with random strengths, motion steps and quantisers,
// luma and chroma, both directions, on random, extreme and nearly flat
// samples, with a picture that already differs from the working copy (as
// after an earlier edge). The whole picture area must come out the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "common/kernels.h"

namespace {

using h26l::byte;

TEST(KernelsFilter, EdgeSegmentsMatchThePlainFormInEveryCase) {
  const auto& plain = h26l::filter_kernels_scalar();
  const auto* fast = h26l::filter_kernels_avx2();
  if (!fast) GTEST_SKIP() << "no vector form on this processor";
  std::mt19937 rng(9);
  std::uniform_int_distribution<int> any(0, 255), strength(0, 2), coin(0, 1), qps(0, 31), small(-3, 3);
  constexpr int kSide = 24;  // room for 4 samples before and after a 16-line edge
  int filtered = 0;
  for (int trial = 0; trial < 4000; ++trial) {
    const int kind = trial % 3;
    const int dir = coin(rng);
    const bool luma = coin(rng) != 0;
    const bool mb_edge = coin(rng) != 0;
    const int qp = trial % 11 == 0 ? (trial % 2 ? -5 : 40) : qps(rng);  // out-of-range quantisers are clamped
    const int base = any(rng);
    auto sample = [&] {
      if (kind == 0) return any(rng);
      if (kind == 1) return coin(rng) * 255;
      return std::clamp(base + small(rng), 0, 255);  // nearly flat: the filters act
    };
    std::vector<byte> work(kSide * kSide), picture(kSide * kSide);
    for (auto& s : work) s = static_cast<byte>(sample());
    for (std::size_t i = 0; i < picture.size(); ++i)
      picture[i] = coin(rng) ? work[i] : static_cast<byte>(sample());
    h26l::EdgeSegment segments[4];
    for (auto& seg : segments) seg = {strength(rng), strength(rng), coin(rng) != 0};
    if (trial % 7 == 0) segments[trial % 4] = {0, 0, false};  // a segment left alone
    std::vector<byte> want = picture, got = picture;
    const std::ptrdiff_t origin = 4 * kSide + 4;
    plain.filter_segments(want.data() + origin, kSide, work.data() + origin, kSide, dir, luma, qp, segments, mb_edge);
    fast->filter_segments(got.data() + origin, kSide, work.data() + origin, kSide, dir, luma, qp, segments, mb_edge);
    ASSERT_EQ(got, want) << "trial " << trial << " dir " << dir << " luma " << luma << " qp " << qp << " mb_edge "
                         << mb_edge;
    filtered += want != picture;
  }
  EXPECT_GT(filtered, 1000);  // the cases do reach the filters
}

}  // namespace
