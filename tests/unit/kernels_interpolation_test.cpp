// The vector forms of the interpolation kernels against the plain forms:
// every block size, every phase (start offset 0..3 within the cells, or the
// quarter phase of a prediction) and row steps, random and extreme samples.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "common/kernels.h"

namespace {

using h26l::byte;

TEST(KernelsInterpolation, FetchPhaseBlockMatchesThePlainFormForEverySizeAndPhase) {
  const auto& plain = h26l::interpolation_kernels_scalar();
  const auto* fast = h26l::interpolation_kernels_avx2();
  if (!fast) GTEST_SKIP() << "no vector form on this processor";
  std::mt19937 rng(4);
  std::uniform_int_distribution<int> any(0, 255);
  for (int kind = 0; kind < 2; ++kind) {
    const std::ptrdiff_t stride = 4 * 16 + 8;
    std::vector<byte> up(static_cast<std::size_t>(stride * 4 * 16 + 16));
    for (auto& s : up) s = static_cast<byte>(kind == 0 ? any(rng) : (any(rng) & 1) * 255);
    for (int w : {4, 8, 16}) {
      for (int h : {4, 8, 16}) {
        for (int phase = 0; phase < 4; ++phase) {
          byte want[256] = {}, got[256] = {};
          const byte* s = up.data() + phase * stride + phase;
          plain.fetch_phase_block(s, 4 * stride, w, h, want);
          fast->fetch_phase_block(s, 4 * stride, w, h, got);
          for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i)
              ASSERT_EQ(got[j * 16 + i], want[j * 16 + i])
                  << w << "x" << h << " phase " << phase << " at " << i << "," << j;
          EXPECT_EQ(want[0], s[0]);
          EXPECT_EQ(want[(h - 1) * 16 + w - 1], s[(h - 1) * 4 * stride + 4 * (w - 1)]);
        }
      }
    }
  }
}

TEST(KernelsInterpolation, QuarterPelBlockMatchesThePlainFormForEverySizeAndPhase) {
  // Random samples, samples of only 0 and 255 (the sums at their ends) and a
  // ramp, every block size and quarter phase, from a window that holds
  // exactly what the block may read.
  const auto& plain = h26l::interpolation_kernels_scalar();
  const auto* fast = h26l::interpolation_kernels_avx2();
  if (!fast) GTEST_SKIP() << "no vector form on this processor";
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> any(0, 255);
  for (int kind = 0; kind < 3; ++kind) {
    for (int w : {4, 8, 16}) {
      for (int h : {4, 8, 16}) {
        const std::ptrdiff_t stride = w + 12;
        std::vector<byte> window(static_cast<std::size_t>(stride * (h + 12)));
        for (auto& v : window) v = static_cast<byte>(kind == 0 ? any(rng) : (any(rng) & 1) * 255);
        if (kind == 2)  // a ramp that clips at both ends after filtering
          for (std::size_t i = 0; i < window.size(); ++i) window[i] = static_cast<byte>((i % 3) * 127);
        const byte* origin = window.data() + 4 * stride + 4;
        for (int dy = 0; dy < 4; ++dy)
          for (int dx = 0; dx < 4; ++dx) {
            byte want[256] = {}, got[256] = {};
            plain.quarter_pel_block(origin, stride, dx, dy, w, h, want);
            fast->quarter_pel_block(origin, stride, dx, dy, w, h, got);
            for (int j = 0; j < h; ++j)
              for (int i = 0; i < w; ++i)
                ASSERT_EQ(got[j * 16 + i], want[j * 16 + i]) << "kind " << kind << " " << w << "x" << h << " phase ("
                                                             << dx << "," << dy << ") at " << i << "," << j;
          }
      }
    }
  }
}

TEST(KernelsInterpolation, ChromaBlockMatchesThePlainFormForEverySizeAndPhase) {
  // Every block size, both sample fractions and every phase, random samples
  // and samples of only 0 and 255, read from a window of exactly side + 1
  // rows and columns.
  const auto& plain = h26l::interpolation_kernels_scalar();
  const auto* fast = h26l::interpolation_kernels_avx2();
  if (!fast) GTEST_SKIP() << "no vector form on this processor";
  std::mt19937 rng(6);
  std::uniform_int_distribution<int> any(0, 255);
  for (int kind = 0; kind < 2; ++kind) {
    for (int side : {2, 4, 8}) {
      const std::ptrdiff_t stride = side + 1;
      std::vector<byte> window(static_cast<std::size_t>(stride * stride));
      for (auto& v : window) v = static_cast<byte>(kind == 0 ? any(rng) : (any(rng) & 1) * 255);
      for (int log2_d : {3, 4}) {
        const int d = 1 << log2_d;
        for (int fy = 0; fy < d; ++fy)
          for (int fx = 0; fx < d; ++fx) {
            byte want[8 * 16] = {}, got[8 * 16] = {};
            plain.chroma_block(window.data(), stride, fx, fy, log2_d, side, want);
            fast->chroma_block(window.data(), stride, fx, fy, log2_d, side, got);
            for (int j = 0; j < side; ++j)
              for (int i = 0; i < side; ++i)
                ASSERT_EQ(got[j * 16 + i], want[j * 16 + i]) << "kind " << kind << " side " << side << " d " << d
                                                             << " phase (" << fx << "," << fy << ") at " << i << "," << j;
          }
      }
    }
  }
}

TEST(KernelsInterpolation, BlockToColumnsMatchesThePlainFormForEverySizeAndPlace) {
  // Every block size the predictions use, at every place in the array they
  // fit; entries outside the block stay as they were.
  const auto& plain = h26l::interpolation_kernels_scalar();
  const auto* fast = h26l::interpolation_kernels_avx2();
  if (!fast) GTEST_SKIP() << "no vector form on this processor";
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> any(0, 255);
  byte block[256];
  for (auto& v : block) v = static_cast<byte>(any(rng));
  for (int w : {2, 4, 8, 16})
    for (int h : {2, 4, 8, 16})
      for (int oy = 0; oy + h <= 16; oy += h)
        for (int ox = 0; ox + w <= 16; ox += w) {
          h26l::MacroblockBlock want, got;
          for (int x = 0; x < 16; ++x)
            for (int y = 0; y < 16; ++y) want[x][y] = got[x][y] = -1 - x - 16 * y;
          plain.block_to_columns(block, w, h, want, ox, oy);
          fast->block_to_columns(block, w, h, got, ox, oy);
          for (int x = 0; x < 16; ++x)
            for (int y = 0; y < 16; ++y)
              ASSERT_EQ(got[x][y], want[x][y]) << w << "x" << h << " at " << ox << "," << oy << " entry " << x << ","
                                               << y;
          EXPECT_EQ(want[ox + w - 1][oy + h - 1], block[(h - 1) * 16 + w - 1]);
        }
}

// The rows of the upsampling of quarter-sample references: every count
// around the register widths, full samples and sums of random values and of
// the extremes the six-tap sums reach (so that every clipping shows), and
// both kinds of cell rows (with and without the corner mean).
TEST(KernelsInterpolation, UpsamplingRowsMatchThePlainFormForEveryCount) {
  const auto& plain = h26l::interpolation_kernels_scalar();
  const auto* fast = h26l::interpolation_kernels_avx2();
  if (!fast) GTEST_SKIP() << "no vector form on this processor";
  std::mt19937 rng(9);
  std::uniform_int_distribution<int> any(0, 255);
  // 20 * 2 * 255 + 2 * 255: the largest horizontal sum; -10 * 255 the least.
  std::uniform_int_distribution<int> sum(-2550, 10710);
  for (int count : {1, 7, 15, 16, 17, 31, 32, 33, 47, 184, 360}) {
    for (int kind = 0; kind < 2; ++kind) {
      std::vector<int> f(static_cast<std::size_t>(6 * count)), s(f.size());
      for (std::size_t i = 0; i < f.size(); ++i) {
        f[i] = kind == 0 ? any(rng) : (any(rng) & 1) * 255;
        s[i] = kind == 0 ? sum(rng) : (any(rng) & 1) ? 10710 : -2550;
      }
      const int* fr[6];
      const int* sr[6];
      for (int t = 0; t < 6; ++t) {
        fr[t] = f.data() + t * count;
        sr[t] = s.data() + t * count;
      }
      std::vector<byte> want(static_cast<std::size_t>(4 * count)), got(want.size());
      const auto n = static_cast<std::size_t>(count);
      plain.half_grid_row(fr, sr, count, want.data(), want.data() + n, want.data() + 2 * n, want.data() + 3 * n);
      fast->half_grid_row(fr, sr, count, got.data(), got.data() + n, got.data() + 2 * n, got.data() + 3 * n);
      ASSERT_EQ(got, want) << "half grid, count " << count << " kind " << kind;

      std::vector<byte> rows(static_cast<std::size_t>(10 * (count + 1)));
      for (auto& v : rows) v = static_cast<byte>(kind == 0 ? any(rng) : (any(rng) & 1) * 255);
      const byte* a[4];
      const byte* b[4];
      for (int k = 0; k < 4; ++k) {
        a[k] = rows.data() + k * (count + 1);
        b[k] = rows.data() + (4 + k) * (count + 1);
      }
      const byte* g = rows.data() + 8 * (count + 1);
      const byte* ng = rows.data() + 9 * (count + 1);
      for (bool corner : {false, true}) {
        plain.quarter_cell_row(a, b, corner, g, ng, count, want.data());
        fast->quarter_cell_row(a, b, corner, g, ng, count, got.data());
        ASSERT_EQ(got, want) << "cells, count " << count << " kind " << kind << " corner " << corner;
        EXPECT_EQ(want[3], corner ? (g[0] + g[1] + ng[0] + ng[1] + 2) >> 2 : (a[3][0] + b[3][0]) >> 1);
      }
    }
  }
}

TEST(KernelsInterpolation, TheTablesInUseAreOneOfTheForms) {
  const auto& sad = h26l::sad_kernels();
  EXPECT_TRUE(&sad == &h26l::sad_kernels_scalar() || &sad == h26l::sad_kernels_avx2() ||
              &sad == h26l::sad_kernels_avx512());
  // The widest form the processor runs.
  if (h26l::sad_kernels_avx512()) {
    EXPECT_EQ(&sad, h26l::sad_kernels_avx512());
  }
  const auto& interpolation = h26l::interpolation_kernels();
  EXPECT_TRUE(&interpolation == &h26l::interpolation_kernels_scalar() ||
              &interpolation == h26l::interpolation_kernels_avx2());
  EXPECT_EQ(h26l::cpu_has_avx2(), h26l::sad_kernels_avx2() != nullptr);
  EXPECT_EQ(h26l::cpu_has_avx512(), h26l::sad_kernels_avx512() != nullptr);
}

}  // namespace
