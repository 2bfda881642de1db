// Every form of the 4x4 transforms against the transforms written as
// matrix products: the forward transform C = T X T' of residuals, the
// inverse clip((2^20 P + T' C T + 2^19) / 2^20) of coefficients, the
// extremes, the coefficients around the vector form's bound and the huge
// values a damaged stream can carry included (the inverse works in 64 bits,
// see transform.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "common/kernels.h"
#include "common/quant_tables.h"

namespace {

using h26l::Block4x4;
using h26l::MacroblockBlock;

constexpr std::int64_t kT[4][4] = {{13, 13, 13, 13}, {17, 7, -7, -17}, {13, -13, -13, 13}, {7, -17, 17, -7}};

std::vector<const h26l::TransformKernels*> all_forms() {
  std::vector<const h26l::TransformKernels*> forms = {&h26l::transform_kernels_scalar()};
  if (h26l::transform_kernels_avx2()) forms.push_back(h26l::transform_kernels_avx2());
  return forms;
}

// Blocks are [x][y]; the transform runs along x for every y and along y for
// every x: C[u][v] = sum over x, y of T[u][x] T[v][y] X[x][y].
void ForwardReference(const Block4x4& in, Block4x4& out) {
  for (int u = 0; u < 4; ++u)
    for (int v = 0; v < 4; ++v) {
      std::int64_t sum = 0;
      for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 4; ++y) sum += kT[u][x] * kT[v][y] * in[x][y];
      out[u][v] = static_cast<int>(sum);
    }
}

void InverseReference(const Block4x4& coef, const MacroblockBlock& pred, int ioff, int joff, Block4x4& out) {
  for (int x = 0; x < 4; ++x)
    for (int y = 0; y < 4; ++y) {
      std::int64_t sum = 0;
      for (int u = 0; u < 4; ++u)
        for (int v = 0; v < 4; ++v) sum += kT[u][x] * kT[v][y] * coef[u][v];
      const std::int64_t value = ((static_cast<std::int64_t>(pred[ioff + x][joff + y]) << 20) + sum + (1 << 19)) >> 20;
      out[x][y] = static_cast<int>(std::clamp<std::int64_t>(value, 0, 255));
    }
}

TEST(KernelsTransform, EveryFormComputesTheMatrixProducts) {
  std::mt19937 rng(21);
  std::uniform_int_distribution<int> residual(-255, 255), sample(0, 255), kind(0, 3), small(-3000, 3000);
  std::uniform_int_distribution<int> any(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
  // Around the largest coefficients the vector form takes itself, 2^19.
  std::uniform_int_distribution<int> near_bound((1 << 19) - 4, (1 << 19) + 4);
  MacroblockBlock pred;
  for (auto& column : pred)
    for (int& v : column) v = sample(rng);
  for (const auto* form : all_forms()) {
    for (int trial = 0; trial < 2000; ++trial) {
      Block4x4 x, want, got;
      const int k = kind(rng);
      for (auto& column : x)
        for (int& v : column) v = k == 1 ? (sample(rng) & 1 ? 255 : -255) : k == 2 ? residual(rng) / 64 : residual(rng);
      ForwardReference(x, want);
      std::copy(&x[0][0], &x[0][0] + 16, &got[0][0]);
      form->forward4x4(got);
      for (int i = 0; i < 16; ++i) ASSERT_EQ((&got[0][0])[i], (&want[0][0])[i]) << form->name << " forward " << trial;

      // Coefficients as a stream carries them: those of a residual, small
      // ones, all zero, or anything an int holds.
      Block4x4 coef;
      for (int u = 0; u < 4; ++u)
        for (int v = 0; v < 4; ++v)
          coef[u][v] = k == 0   ? want[u][v]
                       : k == 1 ? small(rng)
                       : k == 2 ? (trial % 3 == 0 ? (sample(rng) & 1 ? 1 : -1) * near_bound(rng) : 0)
                                : any(rng);
      const int ioff = 4 * (trial % 4), joff = 4 * (trial / 4 % 4);
      InverseReference(coef, pred, ioff, joff, want);
      form->inverse4x4(coef, pred, ioff, joff, got);
      for (int i = 0; i < 16; ++i) ASSERT_EQ((&got[0][0])[i], (&want[0][0])[i]) << form->name << " inverse " << trial;
    }
  }
}

// The quantisation of a block in every form against quantise and
// dequantise: every quantiser, the offsets in use and beyond the vector
// form's range, coefficients of residuals, around the vector form's bound
// (2^21) and anything an int holds.
TEST(KernelsTransform, EveryFormQuantisesAsTheSingleCoefficientFunctions) {
  std::mt19937 rng(23);
  std::uniform_int_distribution<int> residual_coef(-689520, 689520), kind(0, 3);
  std::uniform_int_distribution<int> near_bound((1 << 21) - 3, (1 << 21) + 3);
  std::uniform_int_distribution<int> any(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
  for (const auto* form : all_forms()) {
    for (int qp = 0; qp < 32; ++qp) {
      for (int offset : {0, h26l::kQuantOffsetIntra, h26l::kQuantOffsetInter, (1 << 20) - 1, 1 << 20, -1}) {
        for (int trial = 0; trial < 20; ++trial) {
          Block4x4 coef;
          const int k = kind(rng);
          for (auto& column : coef)
            for (int& v : column)
              v = k == 0 ? residual_coef(rng) / (1 + trial) : k == 1 ? (any(rng) & 1 ? 1 : -1) * near_bound(rng)
                  : k == 2 ? any(rng) : 0;
          int levels[16], values[16];
          form->quantise4x4(coef, qp, offset, levels, values);
          for (int x = 0; x < 4; ++x)
            for (int y = 0; y < 4; ++y) {
              const int want = h26l::quantise(coef[x][y], qp, offset);
              ASSERT_EQ(levels[4 * x + y], want) << form->name << " qp " << qp << " offset " << offset;
              ASSERT_EQ(values[4 * x + y], h26l::dequantise(want, qp)) << form->name << " qp " << qp;
            }
        }
      }
    }
  }
}

}  // namespace
