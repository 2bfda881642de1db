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
  if (h26l::sad_kernels_avx512()) forms.push_back(h26l::sad_kernels_avx512());
  return forms;
}

TEST(KernelsSad, WindowSadsMatchThePlainFormForEveryWindowSize) {
  const auto& plain = h26l::sad_kernels_scalar();
  std::mt19937 rng(1);
  for (const auto* fast : vector_forms()) {
    for (int side : {1, 3, 9, 15, 16, 17, 31, 33, 47, 63, 64, 65, 79}) {
      for (int kind = 0; kind < 3; ++kind) {
        const int width = side + 15;
        // The window sits at the end of its buffer, with only the slack the
        // vector forms may read after it.
        const std::ptrdiff_t stride = width + side % 7;
        // Rows as tight as the kernels allow, and rounded up to 16.
        const std::ptrdiff_t pitch = kind == 0 ? std::max(side, 16) : (side + 15) / 16 * 16;
        const std::ptrdiff_t plane = side * pitch + 5;
        const auto source = random_samples(rng, 256, kind);
        const auto ref = random_samples(rng, static_cast<std::size_t>(stride * width + h26l::kWindowSadSlack), kind);
        const std::size_t entries = static_cast<std::size_t>(16 * plane);
        std::vector<std::uint16_t> want(entries, 0xAAAA), got(entries, 0xAAAA);
        plain.window_sads(source.data(), ref.data(), stride, side, want.data(), pitch, plane);
        fast->window_sads(source.data(), ref.data(), stride, side, got.data(), pitch, plane);
        for (int b = 0; b < 16; ++b)
          for (int dy = 0; dy < side; ++dy)
            for (int dx = 0; dx < side; ++dx) {
              const std::size_t i = static_cast<std::size_t>(b * plane + dy * pitch + dx);
              ASSERT_EQ(got[i], want[i]) << fast->name << " side " << side << " kind " << kind << " block " << b
                                         << " offset " << dx << "," << dy;
            }
        // Nothing beyond the rows of the planes.
        for (int b = 0; b < 16; ++b)
          for (std::ptrdiff_t i = side * pitch; i < plane; ++i)
            ASSERT_EQ(got[static_cast<std::size_t>(b * plane + i)], 0xAAAA) << fast->name << " side " << side;
      }
    }
  }
}

TEST(KernelsSad, WindowSadsOfTheExtremesReachTheLargestSum) {
  // A source of 255 against a reference of 0: every 4x4 SAD is 16 * 255.
  const std::vector<byte> source(256, 255);
  const std::vector<byte> ref(64 * 64, 0);
  std::vector<const h26l::SadKernels*> all = vector_forms();
  all.push_back(&h26l::sad_kernels_scalar());
  for (const auto* k : all) {
    std::vector<std::uint16_t> out(16 * 3 * 16, 0);
    k->window_sads(source.data(), ref.data(), 64, 3, out.data(), 16, 48);
    for (int b = 0; b < 16; ++b) EXPECT_EQ(out[static_cast<std::size_t>(b * 48 + 16 + 2)], 16 * 255) << k->name;
  }
}

TEST(KernelsSad, AccumulatedSadsMatchThePlainFormForAnyLength) {
  // 4x4 SADs of any value (the sums wrap), runs of every length around the
  // register sizes; the entries of each plane past n stay as they were.
  const auto& plain = h26l::sad_kernels_scalar();
  std::mt19937 rng(2);
  for (const auto* fast : vector_forms()) {
    for (int n : {0, 1, 15, 16, 17, 31, 32, 33, 1089, 1584, 1601}) {
      for (int top : {4080, 65535}) {
        std::uniform_int_distribution<int> value(0, top);
        const std::ptrdiff_t stride = n + 40;
        std::vector<std::uint16_t> want(static_cast<std::size_t>(h26l::kSadPlanes * stride), 7);
        for (int p = 0; p < 16; ++p)
          for (int i = 0; i < n; ++i)
            want[static_cast<std::size_t>(p * stride + i)] = static_cast<std::uint16_t>(value(rng));
        std::vector<std::uint16_t> got = want;
        plain.accumulate_sads(want.data(), stride, n);
        fast->accumulate_sads(got.data(), stride, n);
        ASSERT_EQ(got, want) << fast->name << " n " << n;
      }
    }
  }
  // The plain form: the 16x16 SAD is the sum of all sixteen 4x4 SADs.
  std::vector<std::uint16_t> planes(static_cast<std::size_t>(h26l::kSadPlanes * 2));
  for (int p = 0; p < 16; ++p) planes[static_cast<std::size_t>(2 * p)] = static_cast<std::uint16_t>(p + 1);
  plain.accumulate_sads(planes.data(), 2, 1);
  EXPECT_EQ(planes[2 * 40], 136);
  EXPECT_EQ(planes[2 * 36], 1 + 2 + 5 + 6 + 9 + 10 + 13 + 14);  // the left 8x16 block
  EXPECT_EQ(planes[2 * 29], 11 + 12);                            // the 8x4 block at 4x4 block 10
}

TEST(KernelsSad, WindowMinCostFindsTheLeastCostAndEveryPositionOfIt) {
  // Windows of every size the searches use and beyond, in planes with other
  // values around them; SADs of few values (many ties), near 65535 (costs
  // that saturate), and rates large enough to saturate alone.
  const auto& plain = h26l::sad_kernels_scalar();
  std::mt19937 rng(6);
  for (const auto* fast : vector_forms()) {
    for (int side : {1, 2, 9, 16, 17, 31, 32, 33, 47, 65, 79}) {
      for (int kind = 0; kind < 4; ++kind) {
        const std::ptrdiff_t pitch = (side + 15) / 16 * 16 + 16 * (kind & 1);
        std::uniform_int_distribution<int> sad(kind == 2 ? 65000 : 0, kind == 0 ? 3 : 65535);
        std::uniform_int_distribution<int> rate(0, kind == 3 ? 65535 : 40);
        std::vector<std::uint16_t> plane(static_cast<std::size_t>(side * pitch + 64));
        for (auto& v : plane) v = static_cast<std::uint16_t>(sad(rng));
        std::vector<std::uint16_t> rate_x((side + 31) / 32 * 32, 0xFFFF), rate_y(static_cast<std::size_t>(side));
        for (int i = 0; i < side; ++i) rate_x[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(rate(rng));
        for (auto& v : rate_y) v = static_cast<std::uint16_t>(rate(rng));
        std::vector<int> want_at(static_cast<std::size_t>(side * side), -1), got_at(want_at.size(), -1);
        int want_count = -1, got_count = -1;
        const int want = plain.window_min_cost(plane.data(), pitch, side, side, rate_x.data(), rate_y.data(),
                                               want_at.data(), &want_count);
        const int got = fast->window_min_cost(plane.data(), pitch, side, side, rate_x.data(), rate_y.data(),
                                              got_at.data(), &got_count);
        ASSERT_EQ(got, want) << fast->name << " side " << side << " kind " << kind;
        ASSERT_EQ(got_count, want_count) << fast->name << " side " << side << " kind " << kind;
        ASSERT_EQ(got_at, want_at) << fast->name << " side " << side << " kind " << kind;
        ASSERT_GE(want_count, 1);
      }
    }
  }
}

// The 41 planes of a window of side x side positions, rows `pitch` apart:
// the sixteen 4x4 planes drawn from `sad` (zeros around them, which must
// not count), the others summed from them as accumulate_sads makes them.
TEST(KernelsSad, PlaneMinKeyFindsTheLeastCostAndTheLeastRankOfIt) {
  // Runs of every length around the register size up to the largest window;
  // SADs of few values (many ties), near 65535 (costs that saturate), and
  // rates large enough to saturate alone; ranks of few values too. Entries
  // past the run hold costs below any inside it and must not count.
  const auto& plain = h26l::sad_kernels_scalar();
  std::mt19937 rng(7);
  for (const auto* fast : vector_forms()) {
    for (int n : {1, 2, 15, 16, 31, 32, 33, 63, 64, 65, 127, 128, 129, 289, 1089, 1090, 6561}) {
      for (int kind = 0; kind < 4; ++kind) {
        std::uniform_int_distribution<int> sad(kind == 2 ? 65000 : 1, kind == 0 ? 3 : 65535);
        std::uniform_int_distribution<int> rate(0, kind == 3 ? 65535 : 40);
        std::uniform_int_distribution<int> rank(0, kind == 1 ? 3 : 6560);
        std::vector<std::uint16_t> sads(static_cast<std::size_t>(n + 64), 0), rates(sads.size(), 0), ranks(sads.size(), 0);
        int least = 65535, least_rank = 65535;
        for (int i = 0; i < n; ++i) {
          const auto at = static_cast<std::size_t>(i);
          sads[at] = static_cast<std::uint16_t>(sad(rng));
          rates[at] = static_cast<std::uint16_t>(rate(rng));
          ranks[at] = static_cast<std::uint16_t>(rank(rng));
          const int cost = std::min(sads[at] + rates[at], 65535);
          if (cost < least || (cost == least && ranks[at] < least_rank)) {
            least = cost;
            least_rank = ranks[at];
          }
        }
        const std::uint32_t want = static_cast<std::uint32_t>(least) << 16 | static_cast<std::uint32_t>(least_rank);
        for (const auto* form : {&plain, fast})
          ASSERT_EQ(form->plane_min_key(sads.data(), rates.data(), ranks.data(), n), want)
              << form->name << " n " << n << " kind " << kind;
      }
    }
  }
}

TEST(KernelsSad, PlaneMinKeyOfSaturatedCostsTakesTheLeastRank) {
  std::vector<const h26l::SadKernels*> all = vector_forms();
  all.push_back(&h26l::sad_kernels_scalar());
  for (const auto* k : all) {
    std::vector<std::uint16_t> sads(70, 65530), rates(70, 9), ranks(70);
    for (int i = 0; i < 70; ++i) ranks[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(100 - i);
    EXPECT_EQ(k->plane_min_key(sads.data(), rates.data(), ranks.data(), 70), 65535u << 16 | 31u) << k->name;
  }
}

std::vector<std::uint16_t> window_planes(std::mt19937& rng, std::uniform_int_distribution<int>& sad, int side,
                                         std::ptrdiff_t pitch, std::ptrdiff_t plane_stride) {
  std::vector<std::uint16_t> planes(static_cast<std::size_t>(h26l::kSadPlanes * plane_stride));
  for (int p = 0; p < 16; ++p)
    for (std::ptrdiff_t i = 0; i < plane_stride; ++i)
      planes[static_cast<std::size_t>(p * plane_stride + i)] =
          static_cast<std::uint16_t>(i / pitch < side && i % pitch < side ? sad(rng) : 0);
  h26l::sad_kernels_scalar().accumulate_sads(planes.data(), plane_stride, side * pitch);
  return planes;
}

TEST(KernelsSad, SadFloorsMatchThePlainFormAndBoundEverySadOfTheirTiles) {
  // Windows of every size the searches use, rows as tight as allowed and
  // wider; SADs of few values, of any 16-bit value (sums that saturate) and
  // of 4x4 blocks. Planes 0..15 get the least SAD of each tile, the others
  // at most theirs; entries past the tiles are 65535.
  const auto& plain = h26l::sad_kernels_scalar();
  std::mt19937 rng(7);
  for (int side : {1, 3, 8, 9, 15, 16, 17, 31, 33, 47, 65, 79}) {
    for (int kind = 0; kind < 3; ++kind) {
      const std::ptrdiff_t pitch = std::max(side, 16) + 16 * (kind & 1);
      const std::ptrdiff_t plane_stride = side * pitch + 32;
      std::uniform_int_distribution<int> sad(0, kind == 0 ? 3 : kind == 1 ? 65535 : 4080);
      const auto planes = window_planes(rng, sad, side, pitch, plane_stride);
      const h26l::WindowTiles tiles(side);
      const std::ptrdiff_t floor_stride = tiles.entries() + 5;
      std::vector<std::uint16_t> want(static_cast<std::size_t>(h26l::kSadPlanes * floor_stride), 7);
      plain.sad_floors(planes.data(), plane_stride, pitch, side, want.data(), floor_stride);
      for (int p = 0; p < h26l::kSadPlanes; ++p)
        for (int t = 0; t < tiles.entries(); ++t) {
          const int top = 8 * (t / tiles.across), left = 16 * (t % tiles.across);
          int least = 65535;
          for (int r = top; t < tiles.count() && r < std::min(top + 8, side); ++r)
            for (int c = left; c < std::min(left + 16, side); ++c)
              least = std::min<int>(least, planes[static_cast<std::size_t>(p * plane_stride + r * pitch + c)]);
          const int floor = want[static_cast<std::size_t>(p * floor_stride + t)];
          if (p < 16 || t >= tiles.count()) {
            ASSERT_EQ(floor, least) << "side " << side << " plane " << p << " tile " << t;
          } else if (kind != 1) {  // (sums of any 16-bit values wrap)
            ASSERT_LE(floor, least) << "side " << side << " plane " << p << " tile " << t;
          }
        }
      for (const auto* fast : vector_forms()) {
        std::vector<std::uint16_t> got(want.size(), 7);
        fast->sad_floors(planes.data(), plane_stride, pitch, side, got.data(), floor_stride);
        ASSERT_EQ(got, want) << fast->name << " side " << side << " kind " << kind;
      }
    }
  }
}

TEST(KernelsSad, FlooredMinKeyFindsTheLeastKeyUpToTheBoundWhateverTheFloorsSkip) {
  // The SADs of a block as the sum of 1 to 16 planes; SADs of few values
  // with rates of few values (equal costs everywhere, in every tile, settled
  // by the least rank), near the top (costs that saturate) and of one deep
  // minimum; rates of few values and large ones; bounds from none reached to
  // all; floors as tight as sad_floors makes them and lower; every tile
  // first. Each form finds the least key cost << 16 | rank over the
  // positions of cost at most the bound, as a plain loop does.
  std::mt19937 rng(8);
  std::vector<const h26l::SadKernels*> all = vector_forms();
  all.push_back(&h26l::sad_kernels_scalar());
  for (int side : {1, 9, 16, 17, 33, 47, 79}) {
    const h26l::WindowTiles tiles(side);
    for (int kind = 0; kind < 5; ++kind) {
      for (int parts : {1, 2, 4, 8, 16}) {
        const std::ptrdiff_t pitch = std::max(side, 16) + 16 * (kind & 1);
        const std::ptrdiff_t plane_stride = side * pitch + 32;
        std::uniform_int_distribution<int> sad(kind == 2 ? 4000 : 0, kind == 0 || kind == 4 ? 3 : 4080);
        auto planes = window_planes(rng, sad, side, pitch, plane_stride);
        if (kind == 3) planes[static_cast<std::size_t>((side / 2) * pitch + side / 3)] = 0;
        std::vector<const std::uint16_t*> sads;
        for (int p = 0; p < parts; ++p) sads.push_back(planes.data() + p * plane_stride);
        auto sum = [&](int r, int c) {
          int total = 0;
          for (int p = 0; p < parts; ++p) total += planes[static_cast<std::size_t>(p * plane_stride + r * pitch + c)];
          return total;
        };
        std::uniform_int_distribution<int> rate(0, kind == 1 || kind == 4 ? 3 : 9000);
        std::vector<std::uint16_t> rate_x(static_cast<std::size_t>(tiles.width()), 65535), rate_y(rate_x);
        for (int i = 0; i < side; ++i) {
          rate_x[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(rate(rng));
          rate_y[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(rate(rng));
        }
        std::vector<std::uint16_t> ranks(static_cast<std::size_t>(side * side + 16));
        std::uniform_int_distribution<int> rank(0, kind == 0 ? 5 : 6560);
        for (auto& v : ranks) v = static_cast<std::uint16_t>(rank(rng));
        // Exact floors and rate terms per tile, or lower ones.
        std::vector<std::uint16_t> floors(static_cast<std::size_t>(tiles.entries()), 65535);
        std::vector<std::uint16_t> tile_x(floors), tile_y(floors);
        std::uniform_int_distribution<int> slack(0, 1);
        for (int t = 0; t < tiles.count(); ++t) {
          const int top = 8 * (t / tiles.across), left = 16 * (t % tiles.across);
          int least = 65535, least_x = 65535, least_y = 65535;
          for (int r = top; r < std::min(top + 8, side); ++r) {
            least_y = std::min<int>(least_y, rate_y[static_cast<std::size_t>(r)]);
            for (int c = left; c < std::min(left + 16, side); ++c) {
              least = std::min(least, sum(r, c));
              least_x = std::min<int>(least_x, rate_x[static_cast<std::size_t>(c)]);
            }
          }
          const bool lower = slack(rng) == 1;
          floors[static_cast<std::size_t>(t)] = static_cast<std::uint16_t>(lower ? least / 2 : least);
          tile_x[static_cast<std::size_t>(t)] = static_cast<std::uint16_t>(lower ? 0 : least_x);
          tile_y[static_cast<std::size_t>(t)] = static_cast<std::uint16_t>(least_y);
        }
        const h26l::WindowRates rates{rate_x.data(), rate_y.data(), tile_x.data(), tile_y.data()};
        for (int bound : {0, 5, 900, 3000, 65534}) {
          std::uint32_t want = 0xFFFFFFFFu;
          for (int r = 0; r < side; ++r)
            for (int c = 0; c < side; ++c) {
              const int cost =
                  std::min(sum(r, c) + rate_x[static_cast<std::size_t>(c)] + rate_y[static_cast<std::size_t>(r)], 65535);
              if (cost <= bound)
                want = std::min(want, static_cast<std::uint32_t>(cost) << 16 |
                                          ranks[static_cast<std::size_t>(r * side + c)]);
            }
          for (const auto* form : all)
            for (int first = 0; first < tiles.count(); first += std::max(1, tiles.count() / 5))
              ASSERT_EQ(form->floored_min_key(sads.data(), parts, pitch, side, floors.data(), rates, ranks.data(),
                                              bound, first),
                        want)
                  << form->name << " side " << side << " kind " << kind << " parts " << parts << " bound " << bound
                  << " first tile " << first;
        }
      }
    }
  }
}

TEST(KernelsSad, VectorRatesMatchThePlainFormAndTheCodeLengths) {
  // Rows that cross zero, start far out (long codes), step by the vector
  // units; lambdas up to rates that saturate.
  const auto& plain = h26l::sad_kernels_scalar();
  std::uint16_t fixed[6];
  plain.vector_rates(-2, 1, 6, 3, fixed);  // |d| = 2, 1, 0, 1, 2, 3
  EXPECT_EQ(std::vector<std::uint16_t>(fixed, fixed + 6), (std::vector<std::uint16_t>{15, 9, 3, 9, 15, 15}));
  for (const auto* fast : vector_forms()) {
    for (int start : {-400, -33, -1, 0, 5, 1 << 20, (1 << 24) - 3, -(1 << 28), 2147482000}) {
      for (int step : {1, 4, 8}) {
        for (int lambda : {0, 1, 36, 5000}) {
          for (int n : {1, 15, 16, 17, 33, 81}) {
            std::vector<std::uint16_t> want(static_cast<std::size_t>(n + 16), 7), got(want.size(), 7);
            plain.vector_rates(start, step, n, lambda, want.data());
            fast->vector_rates(start, step, n, lambda, got.data());
            ASSERT_EQ(got, want) << fast->name << " start " << start << " step " << step << " lambda " << lambda;
          }
        }
      }
    }
  }
}

TEST(KernelsSad, WindowMinCostOfOnePositionAndOfSaturatedCosts) {
  // A window of one position; a window where every cost reaches 65535 lists
  // every position.
  for (const auto* k : vector_forms()) {
    std::vector<std::uint16_t> plane(64, 9), rate_x(32, 0xFFFF), rate_y(4, 2);
    rate_x[0] = 3;
    int at[16], count = 0;
    EXPECT_EQ(k->window_min_cost(plane.data(), 16, 1, 1, rate_x.data(), rate_y.data(), at, &count), 14) << k->name;
    EXPECT_EQ(count, 1);
    EXPECT_EQ(at[0], 0);
    std::fill(plane.begin(), plane.end(), std::uint16_t{65530});
    std::fill(rate_x.begin(), rate_x.begin() + 4, std::uint16_t{6});
    EXPECT_EQ(k->window_min_cost(plane.data(), 16, 4, 4, rate_x.data(), rate_y.data(), at, &count), 65535) << k->name;
    EXPECT_EQ(count, 16);
    EXPECT_EQ(at[15], 3 * 16 + 3);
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

TEST(KernelsSad, PhaseSatdsMatchTheFetchAndTheSatdsForEverySizeAndPhase) {
  // One to nine candidates at once, each at its own start among the 16
  // offsets of a cell of one phase of an upsampled reference (every fourth
  // sample of every row_step-th row); the last candidate's block ends 3
  // bytes before the end of the buffer.
  const auto& plain = h26l::sad_kernels_scalar();
  const auto& fetch = h26l::interpolation_kernels_scalar();
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> offset(0, 15);
  for (const auto* fast : vector_forms()) {
    for (int w : {4, 8, 16}) {
      for (int h : {4, 8, 16}) {
        for (int kind = 0; kind < 3; ++kind) {
          for (int count = 1; count <= 9; ++count) {
            const std::ptrdiff_t row_step = 4 * (16 + 3 * (count % 3)) + 8;
            const std::ptrdiff_t span = (h - 1) * row_step + 4 * (w - 1) + 1 + 3;
            std::vector<std::ptrdiff_t> starts(static_cast<std::size_t>(count));
            for (auto& s : starts) s = offset(rng) / 4 * row_step / 4 + offset(rng) % 4;
            starts.back() = row_step;  // beyond every other start
            const std::size_t size = static_cast<std::size_t>(row_step + span);
            const auto up = random_samples(rng, size, kind);
            const auto source = random_samples(rng, 256, kind);
            std::vector<const byte*> refs;
            for (auto s : starts) refs.push_back(up.data() + s);
            const int n = w / 4 * h / 4;
            std::vector<std::uint16_t> want(static_cast<std::size_t>(9 * 16)), got(want.size() + 1, 0xAAAA);
            std::vector<int> want_sums(9), got_sums(9);
            for (int k = 0; k < count; ++k) {
              byte fetched[256];
              fetch.fetch_phase_block(refs[static_cast<std::size_t>(k)], row_step, w, h, fetched);
              want_sums[static_cast<std::size_t>(k)] =
                  plain.satd_each(source.data(), 16, fetched, 16, w, h, want.data() + k * n);
            }
            for (const auto* form : {&plain, fast}) {
              std::fill(got.begin(), got.end(), 0xAAAA);
              form->satd_each_phases(source.data(), 16, refs.data(), count, row_step, w, h, got.data(), got_sums.data());
              for (int k = 0; k < count; ++k) {
                ASSERT_EQ(got_sums[static_cast<std::size_t>(k)], want_sums[static_cast<std::size_t>(k)])
                    << form->name << " " << w << "x" << h << " kind " << kind << " candidate " << k << " of " << count;
              }
              for (int i = 0; i < count * n; ++i)
                ASSERT_EQ(got[static_cast<std::size_t>(i)], want[static_cast<std::size_t>(i)])
                    << form->name << " " << w << "x" << h << " value " << i << " of " << count << " candidates";
              ASSERT_EQ(got[static_cast<std::size_t>(count * n)], 0xAAAA) << form->name << " " << w << "x" << h;
            }
          }
        }
      }
    }
  }
}

TEST(KernelsSad, PhaseSatdsOfStripsMatchTheFetchAndTheSatdsAndTheirSums) {
  // One to twelve strips at once, each with its own source rows and its own
  // start in a phase of an upsampled reference; the last ends 3 bytes
  // before the end of the buffer. Each strip gets its four SATDs, the sums
  // of its halves and of all four, and 0, and nothing past them.
  const auto& plain = h26l::sad_kernels_scalar();
  const auto& fetch = h26l::interpolation_kernels_scalar();
  std::mt19937 rng(8);
  std::uniform_int_distribution<int> start(0, 200);
  std::vector<const h26l::SadKernels*> all = vector_forms();
  all.push_back(&plain);
  for (int kind = 0; kind < 3; ++kind) {
    for (int count = 1; count <= 12; ++count) {
      const std::ptrdiff_t row_step = 4 * (20 + count) + 4 * (count % 2);
      const std::ptrdiff_t span = 3 * row_step + 4 * 15 + 1 + 3;
      const auto up = random_samples(rng, static_cast<std::size_t>(200 + span), kind);
      const auto source = random_samples(rng, 256, kind);
      std::vector<const byte*> refs, sources;
      for (int i = 0; i < count; ++i) {
        refs.push_back(up.data() + (i + 1 == count ? 200 : start(rng)));
        sources.push_back(source.data() + 64 * (start(rng) % 4));
      }
      std::vector<std::uint16_t> want(static_cast<std::size_t>(8 * count));
      for (int i = 0; i < count; ++i) {
        byte fetched[256];
        fetch.fetch_phase_block(refs[static_cast<std::size_t>(i)], row_step, 16, 4, fetched);
        int each[4];
        for (int u = 0; u < 4; ++u) each[u] = plain.satd(sources[static_cast<std::size_t>(i)] + 4 * u, 16, fetched + 4 * u, 16, 4, 4);
        const int strip[8] = {each[0], each[1], each[2], each[3], each[0] + each[1], each[2] + each[3],
                              each[0] + each[1] + each[2] + each[3], 0};
        std::copy(strip, strip + 8, want.begin() + 8 * i);
      }
      for (const auto* form : all) {
        // Strips written out of order, with room after each.
        std::vector<std::uint16_t> got(static_cast<std::size_t>(9 * count), 0xAAAA);
        std::vector<std::uint16_t*> outs;
        for (int i = 0; i < count; ++i) outs.push_back(got.data() + 9 * (count - 1 - i));
        form->satd_phase_strips(sources.data(), 16, refs.data(), count, row_step, outs.data());
        for (int i = 0; i < count; ++i) {
          for (int e = 0; e < 8; ++e)
            ASSERT_EQ(outs[static_cast<std::size_t>(i)][e], want[static_cast<std::size_t>(8 * i + e)])
                << form->name << " kind " << kind << " strip " << i << " of " << count << " entry " << e;
          ASSERT_EQ(outs[static_cast<std::size_t>(i)][8], 0xAAAA) << form->name << " " << count;
        }
      }
    }
  }
}

TEST(KernelsSad, SatdOfAFlatDifferenceIsHalfItsOnlyCoefficient) {
  // Differences of 1 everywhere: each 4x4 block has the one coefficient 16.
  const std::vector<byte> source(256, 101);
  const std::vector<byte> ref(256, 100);
  std::vector<const h26l::SadKernels*> all = vector_forms();
  all.push_back(&h26l::sad_kernels_scalar());
  for (const auto* k : all) {
    EXPECT_EQ(k->satd(source.data(), 16, ref.data(), 16, 16, 16), 16 * 8) << k->name;
    EXPECT_EQ(k->satd(source.data(), 16, ref.data(), 16, 4, 8), 2 * 8) << k->name;
    EXPECT_EQ(k->sad(source.data(), 16, ref.data(), 16, 8, 4), 32) << k->name;
    std::uint16_t each[16];
    EXPECT_EQ(k->satd_each(source.data(), 16, ref.data(), 16, 8, 16, each), 8 * 8) << k->name;
    EXPECT_EQ(each[7], 8) << k->name;
  }
}

}  // namespace

namespace {

// The measures of differences already formed (as the intra decisions hold
// them) against the plain forms, for every block size and row pitch, on
// random, extreme and flat differences; in every form they equal the
// measures of the two blocks the differences came from. Entries outside the
// block hold values no form may count.
TEST(KernelsSad, ResidualMeasuresMatchThePlainFormAndTheSampleMeasures) {
  const auto& plain = h26l::sad_kernels_scalar();
  std::vector<const h26l::SadKernels*> all = vector_forms();
  all.push_back(&plain);
  std::mt19937 rng(11);
  for (int w : {4, 8, 16}) {
    for (int h : {4, 8, 16}) {
      for (int kind = 0; kind < 3; ++kind) {
        for (int trial = 0; trial < 20; ++trial) {
          const std::ptrdiff_t stride = 16 + trial % 5;
          const auto source = random_samples(rng, 256, kind);
          const auto ref = random_samples(rng, 256, (kind + trial) % 3);
          std::vector<int> diff(static_cast<std::size_t>(stride * 16), 30000);
          for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
              diff[static_cast<std::size_t>(y * stride + x)] = source[y * 16 + x] - ref[y * 16 + x];
          const int want_satd = plain.satd(source.data(), 16, ref.data(), 16, w, h);
          const int want_sad = plain.sad(source.data(), 16, ref.data(), 16, w, h);
          for (const auto* k : all) {
            ASSERT_EQ(k->satd_residual(diff.data(), stride, w, h), want_satd)
                << k->name << " " << w << "x" << h << " kind " << kind << " trial " << trial;
            ASSERT_EQ(k->sad_residual(diff.data(), stride, w, h), want_sad)
                << k->name << " " << w << "x" << h << " kind " << kind << " trial " << trial;
          }
        }
      }
    }
  }
}

// The SATDs of several 4x4 blocks against one source block (the intra 4x4
// decision's modes), every count up to two groups of four, on the three
// kinds of samples: each equals satd_residual of its differences.
TEST(KernelsSad, ResidualSatdsOfBlocksAgainstOneSourceMatchTheSingleMeasure) {
  const auto& plain = h26l::sad_kernels_scalar();
  std::vector<const h26l::SadKernels*> all = vector_forms();
  all.push_back(&plain);
  std::mt19937 rng(13);
  for (int count = 1; count <= 8; ++count) {
    for (int kind = 0; kind < 3; ++kind) {
      for (int trial = 0; trial < 10; ++trial) {
        const auto samples = random_samples(rng, 16 * (count + 1), (kind + trial) % 3);
        std::vector<int> values(samples.begin(), samples.end());
        const int* source = values.data();
        std::vector<const int*> preds;
        std::vector<int> want;
        for (int m = 0; m < count; ++m) {
          preds.push_back(values.data() + 16 * (m + 1));
          int diff[16];
          for (int i = 0; i < 16; ++i) diff[i] = source[i] - preds.back()[i];
          want.push_back(plain.satd_residual(diff, 4, 4, 4));
        }
        for (const auto* k : all) {
          std::vector<int> got(static_cast<std::size_t>(count), -1);
          k->satd_residual_4x4s(source, preds.data(), count, got.data());
          ASSERT_EQ(got, want) << k->name << " count " << count << " kind " << kind << " trial " << trial;
        }
      }
    }
  }
}

TEST(KernelsSad, Intra16x16CostMatchesThePlainFormAndTruncatesItsFirstCoefficients) {
  const auto& plain = h26l::sad_kernels_scalar();
  std::vector<const h26l::SadKernels*> all = vector_forms();
  all.push_back(&plain);
  std::mt19937 rng(12);
  for (int trial = 0; trial < 300; ++trial) {
    const int kind = trial % 3;
    const auto source = random_samples(rng, 256, kind);
    const auto pred = random_samples(rng, 256, (trial / 3) % 3);
    int residual[256], transposed[256];
    for (int i = 0; i < 256; ++i) residual[i] = source[static_cast<std::size_t>(i)] - pred[static_cast<std::size_t>(i)];
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) transposed[x * 16 + y] = residual[y * 16 + x];
    const int want = plain.intra16x16_cost(residual);
    for (const auto* k : all) {
      ASSERT_EQ(k->intra16x16_cost(residual), want) << k->name << " trial " << trial;
      ASSERT_EQ(k->intra16x16_cost(transposed), want) << k->name << " trial " << trial << " transposed";
    }
  }
  // Known values: a flat residual of 1 leaves only the first coefficients,
  // 16 each, quartered to 4: one coefficient 64 of their transform. One -3
  // in each 4x4 block: AC sum 15 x 3 per block, first coefficients -3 / 4
  // = 0 (toward zero, not -1).
  int flat[256], single[256] = {};
  std::fill(std::begin(flat), std::end(flat), 1);
  for (int b = 0; b < 16; ++b) single[(4 * (b / 4) + 1) * 16 + 4 * (b % 4) + 2] = -3;
  for (const auto* k : all) {
    EXPECT_EQ(k->intra16x16_cost(flat), 64) << k->name;
    EXPECT_EQ(k->intra16x16_cost(single), 16 * 45) << k->name;
  }
}

}  // namespace
