// The AVX2 forms of the kernels (see kernels.h). The kernels here are
// compiled for AVX2 (target pragma) and run only where cpu_has_avx2() holds;
// the rest of the program stays plain x86-64.
#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "common/deblock.h"
#include "common/kernels.h"
#include "common/quant_tables.h"

#pragma GCC push_options
#pragma GCC target("avx2")

namespace h26l {

namespace {

inline __m256i load_two(const byte* lo, const byte* hi) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lo))),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(hi)), 1);
}

inline std::int32_t load_quad(const byte* p) {
  std::int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// The SADs of the four 4x4 blocks of each band (row of 4x4 blocks) at the
// one column of offsets dx, for every dy: the absolute differences of a
// 16-sample source row and the reference row at dx, summed per pair of
// samples and over the block's four rows, then per block; two offsets dy
// at a time, one per 128-bit lane.
void window_sad_column(const byte* source, const byte* ref, std::ptrdiff_t stride, int side, int dx,
                       std::uint16_t* out, std::ptrdiff_t pitch, std::ptrdiff_t plane) {
  const __m256i ones8 = _mm256_set1_epi8(1);
  const __m256i ones16 = _mm256_set1_epi16(1);
  for (int band = 0; band < 4; ++band) {
    __m256i src[4];
    for (int r = 0; r < 4; ++r) {
      const __m128i row = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + (4 * band + r) * 16));
      src[r] = _mm256_inserti128_si256(_mm256_castsi128_si256(row), row, 1);
    }
    std::uint16_t* o = out + 4 * band * plane + dx;
    for (int dy = 0; dy < side; dy += 2) {
      const bool pair = dy + 1 < side;
      __m256i sum = _mm256_setzero_si256();
      for (int r = 0; r < 4; ++r) {
        const byte* p = ref + (dy + 4 * band + r) * stride + dx;
        const __m256i q = pair ? load_two(p, p + stride)
                               : _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        const __m256i diff = _mm256_or_si256(_mm256_subs_epu8(src[r], q), _mm256_subs_epu8(q, src[r]));
        sum = _mm256_add_epi16(sum, _mm256_maddubs_epi16(diff, ones8));
      }
      // Per lane: the SADs of the band's blocks 0..3 in 32-bit elements.
      alignas(32) std::int32_t v[8];
      _mm256_store_si256(reinterpret_cast<__m256i*>(v), _mm256_madd_epi16(sum, ones16));
      for (int b = 0; b < 4; ++b) {
        o[b * plane + dy * pitch] = static_cast<std::uint16_t>(v[b]);
        if (pair) o[b * plane + (dy + 1) * pitch] = static_cast<std::uint16_t>(v[4 + b]);
      }
    }
  }
}

// The SADs of the four blocks of a band at sixteen offsets, d .. d + 15 of
// the reference rows from `row` (the band's first): vmpsadbw gives the SADs
// of one 4-sample row of a block at eight consecutive offsets per 128-bit
// lane, the upper lane eight offsets further on. The band's source row
// lies in both lanes of src[r] and the immediate picks the block's four
// samples; one pair of loads serves two blocks, the second four bytes on.
inline void band_sads16(const byte* row, std::ptrdiff_t stride, int d, const __m256i src[4], __m256i acc[4]) {
  for (int k = 0; k < 4; ++k) acc[k] = _mm256_setzero_si256();
  for (int r = 0; r < 4; ++r) {
    const byte* p = row + r * stride + d;
    const __m256i a = load_two(p, p + 8);       // blocks 0 and 1
    const __m256i b = load_two(p + 8, p + 16);  // blocks 2 and 3
    acc[0] = _mm256_add_epi16(acc[0], _mm256_mpsadbw_epu8(a, src[r], 0x00));
    acc[1] = _mm256_add_epi16(acc[1], _mm256_mpsadbw_epu8(a, src[r], 0x2D));
    acc[2] = _mm256_add_epi16(acc[2], _mm256_mpsadbw_epu8(b, src[r], 0x12));
    acc[3] = _mm256_add_epi16(acc[3], _mm256_mpsadbw_epu8(b, src[r], 0x3F));
  }
}

// The same at eight offsets (128 bits).
inline void band_sads8(const byte* row, std::ptrdiff_t stride, int d, const __m256i src[4], __m128i acc[4]) {
  for (int k = 0; k < 4; ++k) acc[k] = _mm_setzero_si128();
  for (int r = 0; r < 4; ++r) {
    const byte* p = row + r * stride + d;
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8));
    const __m128i q = _mm256_castsi256_si128(src[r]);
    acc[0] = _mm_add_epi16(acc[0], _mm_mpsadbw_epu8(a, q, 0));
    acc[1] = _mm_add_epi16(acc[1], _mm_mpsadbw_epu8(a, q, 5));
    acc[2] = _mm_add_epi16(acc[2], _mm_mpsadbw_epu8(b, q, 2));
    acc[3] = _mm_add_epi16(acc[3], _mm_mpsadbw_epu8(b, q, 7));
  }
}

// A band (row of four 4x4 blocks) at a time, sixteen offsets at a time.
// What remains of a row after the groups of sixteen is done by one last
// group that ends at the row's last offset: of sixteen when more than eight
// remain, else of eight (128 bits); a last group overlaps the one before,
// and the overlapping values are the same. A single remaining offset (a
// window radius that is a multiple of 8) is done by window_sad_column.
void window_sads_avx2(const byte* source, const byte* ref, std::ptrdiff_t stride, int side, std::uint16_t* out,
                      std::ptrdiff_t pitch, std::ptrdiff_t plane) {
  const int full = side / 16 * 16;  // offsets covered by whole groups of sixteen
  const int rest = side - full;
  const bool one_column = rest == 1 && full > 0;
  const int tail_width = rest > 8 ? 16 : 8;
  const int tail = side >= tail_width ? side - tail_width : 0;
  for (int band = 0; band < 4; ++band) {
    __m256i src[4];
    for (int r = 0; r < 4; ++r) {
      const __m128i row = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + (4 * band + r) * 16));
      src[r] = _mm256_inserti128_si256(_mm256_castsi128_si256(row), row, 1);
    }
    std::uint16_t* o = out + 4 * band * plane;
    for (int dy = 0; dy < side; ++dy) {
      const byte* row = ref + (dy + 4 * band) * stride;
      std::uint16_t* orow = o + dy * pitch;
      __m256i acc[4];
      for (int d = 0; d < full; d += 16) {
        band_sads16(row, stride, d, src, acc);
        for (int k = 0; k < 4; ++k) _mm256_storeu_si256(reinterpret_cast<__m256i*>(orow + k * plane + d), acc[k]);
      }
      if (rest == 0 || one_column) continue;
      if (tail_width == 16) {
        band_sads16(row, stride, tail, src, acc);
        for (int k = 0; k < 4; ++k) _mm256_storeu_si256(reinterpret_cast<__m256i*>(orow + k * plane + tail), acc[k]);
      } else {
        __m128i acc8[4];
        band_sads8(row, stride, tail, src, acc8);
        for (int k = 0; k < 4; ++k) _mm_storeu_si128(reinterpret_cast<__m128i*>(orow + k * plane + tail), acc8[k]);
      }
    }
  }
  if (one_column) window_sad_column(source, ref, stride, side, full, out, pitch, plane);
}

// Sixteen positions of all 41 planes at a time: the 4x4 SADs are read once
// and every sum is made from registers.
void accumulate_sads_avx2(std::uint16_t* planes, std::ptrdiff_t plane_stride, std::ptrdiff_t n) {
  std::ptrdiff_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __m256i v[kSadPlanes];
    for (int p = 0; p < 16; ++p)
      v[p] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(planes + p * plane_stride + i));
#pragma GCC unroll 25
    for (const SadSum& s : kSadSums) {
      v[s.to] = _mm256_add_epi16(v[s.a], v[s.b]);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(planes + s.to * plane_stride + i), v[s.to]);
    }
  }
  for (; i < n; ++i)
    for (const SadSum& s : kSadSums)
      planes[s.to * plane_stride + i] =
          static_cast<std::uint16_t>(planes[s.a * plane_stride + i] + planes[s.b * plane_stride + i]);
}

// Sixteen columns at a time: the lanes from cols on are forced to 65535 and
// never listed.
int window_min_cost_avx2(const std::uint16_t* sad, std::ptrdiff_t pitch, int rows, int cols,
                         const std::uint16_t* rate_x, const std::uint16_t* rate_y, int* at, int* count) {
  const int chunks = (cols + 15) / 16;
  const __m256i all = _mm256_set1_epi16(-1);
  const __m256i lane = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  auto cost = [&](int r, int k) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sad + r * pitch + 16 * k));
    const __m256i rx = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rate_x + 16 * k));
    const __m256i c = _mm256_adds_epu16(_mm256_adds_epu16(v, rx), _mm256_set1_epi16(static_cast<short>(rate_y[r])));
    // Lanes at or beyond cols: 65535.
    const __m256i outside = _mm256_cmpgt_epi16(_mm256_add_epi16(lane, _mm256_set1_epi16(static_cast<short>(16 * k))),
                                               _mm256_set1_epi16(static_cast<short>(cols - 1)));
    return _mm256_or_si256(c, outside);
  };
  __m256i least = all;
  for (int r = 0; r < rows; ++r)
    for (int k = 0; k < chunks; ++k) least = _mm256_min_epu16(least, cost(r, k));
  __m128i m = _mm_min_epu16(_mm256_castsi256_si128(least), _mm256_extracti128_si256(least, 1));
  const int best = _mm_extract_epi16(_mm_minpos_epu16(m), 0);
  const __m256i target = _mm256_set1_epi16(static_cast<short>(best));
  int n = 0;
  for (int r = 0; r < rows; ++r)
    for (int k = 0; k < chunks; ++k) {
      // Two mask bits per 16-bit lane.
      unsigned hits = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi16(cost(r, k), target))) & 0x55555555u;
      while (hits) {
        const int c = 16 * k + __builtin_ctz(hits) / 2;
        if (c < cols) at[n++] = static_cast<int>(r * pitch + c);
        hits &= hits - 1;
      }
    }
  *count = n;
  return best;
}

inline __m256i load16(const std::uint16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

// The saturated costs of the sixteen positions from i.
inline __m256i costs16(const std::uint16_t* sad, const std::uint16_t* rate, int i) {
  return _mm256_adds_epu16(load16(sad + i), load16(rate + i));
}

// Sixteen positions at a register, 64 a group: the first pass keeps the
// least cost of each group lane by lane, the second makes the keys (the
// costs interleaved with the ranks, 32 bits each) only in the groups that
// reach the least cost of all. A run that does not end on a register ends
// with a register loaded at its last sixteen positions; the positions it
// shares with the one before count twice, which changes no least.
std::uint32_t plane_min_key_avx2(const std::uint16_t* sad, const std::uint16_t* rate, const std::uint16_t* rank, int n) {
  constexpr int kMaxGroups = (81 * 81 + 63) / 64;
  const int groups = (n + 63) / 64;
  if (n < 16 || groups > kMaxGroups) return sad_kernels_scalar().plane_min_key(sad, rate, rank, n);
  const int whole = n / 64;  // groups of four whole registers
  __m256i group_least[kMaxGroups];
  __m256i least = _mm256_set1_epi16(-1);
  for (int g = 0; g < whole; ++g) {
    const int i = 64 * g;
    const __m256i m = _mm256_min_epu16(_mm256_min_epu16(costs16(sad, rate, i), costs16(sad, rate, i + 16)),
                                       _mm256_min_epu16(costs16(sad, rate, i + 32), costs16(sad, rate, i + 48)));
    group_least[g] = m;
    least = _mm256_min_epu16(least, m);
  }
  // The registers of the last group: whole ones from its start, then the
  // one ending at n.
  auto last_group = [n, whole](int k) {
    const int i = 64 * whole + 16 * k;
    return i + 16 <= n ? i : n - 16;
  };
  const int last_registers = (n - 64 * whole + 15) / 16;
  if (whole < groups) {
    __m256i m = costs16(sad, rate, last_group(0));
    for (int k = 1; k < last_registers; ++k) m = _mm256_min_epu16(m, costs16(sad, rate, last_group(k)));
    group_least[whole] = m;
    least = _mm256_min_epu16(least, m);
  }
  const int best = _mm_extract_epi16(
      _mm_minpos_epu16(_mm_min_epu16(_mm256_castsi256_si128(least), _mm256_extracti128_si256(least, 1))), 0);
  const __m256i target = _mm256_set1_epi16(static_cast<short>(best));
  __m256i keys_lo = _mm256_set1_epi32(-1);
  __m256i keys_hi = keys_lo;
  auto keys = [&](int i) {
    const __m256i c = costs16(sad, rate, i);
    const __m256i k = load16(rank + i);
    keys_lo = _mm256_min_epu32(keys_lo, _mm256_unpacklo_epi16(k, c));
    keys_hi = _mm256_min_epu32(keys_hi, _mm256_unpackhi_epi16(k, c));
  };
  for (int g = 0; g < groups; ++g) {
    if (!_mm256_movemask_epi8(_mm256_cmpeq_epi16(group_least[g], target))) continue;
    if (g < whole) {
      for (int k = 0; k < 4; ++k) keys(64 * g + 16 * k);
    } else {
      for (int k = 0; k < last_registers; ++k) keys(last_group(k));
    }
  }
  const __m256i m = _mm256_min_epu32(keys_lo, keys_hi);
  __m128i h = _mm_min_epu32(_mm256_castsi256_si128(m), _mm256_extracti128_si256(m, 1));
  h = _mm_min_epu32(h, _mm_shuffle_epi32(h, 0x4E));
  h = _mm_min_epu32(h, _mm_shuffle_epi32(h, 0xB1));
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(h));
}

// The lanes from `valid` on of a register of sixteen 16-bit lanes.
inline __m256i lanes_from(int valid) {
  const __m256i lane = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  return _mm256_cmpgt_epi16(lane, _mm256_set1_epi16(static_cast<short>(valid - 1)));
}

// The least of the sixteen 16-bit lanes.
inline int least_lane(__m256i v) {
  const __m128i m = _mm_min_epu16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  return _mm_cvtsi128_si32(_mm_minpos_epu16(m)) & 0xFFFF;
}

// A tile at a time: the least over its rows lane by lane (the lanes past
// the last column forced to 65535), then the least lane; the sums with
// saturating additions, a register at a time.
void sad_floors_avx2(const std::uint16_t* planes, std::ptrdiff_t plane_stride, std::ptrdiff_t pitch, int side,
                     std::uint16_t* floors, std::ptrdiff_t floor_stride) {
  const WindowTiles tiles(side);
  const __m256i beyond = lanes_from(side - 16 * (tiles.across - 1));
  const int whole = side / 8;  // rows of tiles of eight rows
  const int rest = side - 8 * whole;
  const std::ptrdiff_t down = 8 * pitch;
  for (int p = 0; p < 16; ++p) {
    std::uint16_t* out = floors + p * floor_stride;
    for (int k = 0; k < tiles.across; ++k) {
      const __m256i outside = k + 1 == tiles.across ? beyond : _mm256_setzero_si256();
      const std::uint16_t* at = planes + p * plane_stride + 16 * k;
      std::uint16_t* floor = out + k;
      for (int g = 0; g < whole; ++g, at += down, floor += tiles.across) {
        const __m256i a = _mm256_min_epu16(_mm256_min_epu16(load16(at), load16(at + pitch)),
                                           _mm256_min_epu16(load16(at + 2 * pitch), load16(at + 3 * pitch)));
        const __m256i b = _mm256_min_epu16(_mm256_min_epu16(load16(at + 4 * pitch), load16(at + 5 * pitch)),
                                           _mm256_min_epu16(load16(at + 6 * pitch), load16(at + 7 * pitch)));
        *floor = static_cast<std::uint16_t>(least_lane(_mm256_or_si256(_mm256_min_epu16(a, b), outside)));
      }
      if (rest > 0) {
        __m256i least = load16(at);
        for (int r = 1; r < rest; ++r) least = _mm256_min_epu16(least, load16(at + r * pitch));
        *floor = static_cast<std::uint16_t>(least_lane(_mm256_or_si256(least, outside)));
      }
    }
    std::fill(out + tiles.count(), out + tiles.entries(), std::uint16_t{65535});
  }
  for (const SadSum& s : kSadSums) {
    const std::uint16_t* a = floors + s.a * floor_stride;
    const std::uint16_t* b = floors + s.b * floor_stride;
    std::uint16_t* out = floors + s.to * floor_stride;
    for (int i = 0; i < tiles.entries(); i += 16)
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_adds_epu16(load16(a + i), load16(b + i)));
  }
}

// The sum of the sixteen entries from i of the first Parts planes.
template <int Parts>
inline __m256i summed16(const std::uint16_t* const* sads, std::ptrdiff_t i) {
  __m256i sum = load16(sads[0] + i);
  for (int p = 1; p < Parts; ++p) sum = _mm256_add_epi16(sum, load16(sads[p] + i));
  return sum;
}

// The floors of all tiles at once (sixteen a register, with the least
// rates of their columns and rows): the tiles that may reach the bound,
// then those one at a time, the first tile before all others, each again
// against the least cost found so far. A tile taken has its least cost
// found lane by lane over its rows; where that reaches the least cost so
// far, the positions of it are found again row by row and their ranks
// looked up. Lanes past the last column have the rate 65535 and so a cost
// above any bound.
template <int Parts>
std::uint32_t floored_min_key_of(const std::uint16_t* const* sads, std::ptrdiff_t pitch, int side,
                                 const std::uint16_t* floors, const WindowRates& rates, const std::uint16_t* rank,
                                 int bound, int first_tile) {
  const WindowTiles tiles(side);
  std::uint32_t best = 0xFFFFFFFFu;
  int limit = bound;
  const int whole = side / 8;  // rows of tiles of eight rows
  auto visit = [&](int t) {
    if (floors[t] + rates.tile_column[t] + rates.tile_row[t] > limit) return;
    const int g = t / tiles.across;
    const int left = 16 * (t - g * tiles.across);
    const int top = 8 * g;
    const int rows = g < whole ? 8 : side - top;
    const __m256i rx = load16(rates.column + left);
    const std::ptrdiff_t at = top * pitch + left;
    __m256i cost[8];
    for (int r = 0; r < 8; ++r)
      cost[r] = r < rows ? _mm256_adds_epu16(_mm256_adds_epu16(summed16<Parts>(sads, at + r * pitch), rx),
                                             _mm256_set1_epi16(static_cast<short>(rates.row[top + r])))
                         : _mm256_set1_epi16(-1);
    __m256i least = cost[0];
    for (int r = 1; r < 8; ++r) least = _mm256_min_epu16(least, cost[r]);
    const int c = least_lane(least);
    if (c > limit) return;
    const __m256i target = _mm256_set1_epi16(static_cast<short>(c));
    std::uint32_t key = 0xFFFFFFFFu;
    for (int r = 0; r < rows; ++r) {
      // Two mask bits per 16-bit lane.
      for (auto hits = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi16(cost[r], target))) &
                       0x55555555u;
           hits; hits &= hits - 1)
        key = std::min(key, static_cast<std::uint32_t>(c) << 16 |
                                rank[(top + r) * side + left + __builtin_ctz(hits) / 2]);
    }
    if (key < best) {
      best = key;
      limit = c;
    }
  };
  visit(first_tile);
  const __m256i most = _mm256_set1_epi16(static_cast<short>(limit));
  for (int t0 = 0; t0 < tiles.count(); t0 += 16) {
    const __m256i lower = _mm256_adds_epu16(
        _mm256_adds_epu16(load16(floors + t0), load16(rates.tile_column + t0)), load16(rates.tile_row + t0));
    // Two mask bits per 16-bit lane; the lanes past the tiles hold 65535,
    // above any limit.
    std::uint32_t may = static_cast<std::uint32_t>(_mm256_movemask_epi8(
                            _mm256_cmpeq_epi16(_mm256_subs_epu16(lower, most), _mm256_setzero_si256()))) &
                        0x55555555u;
    for (; may; may &= may - 1) {
      const int t = t0 + __builtin_ctz(may) / 2;
      if (t != first_tile) visit(t);
    }
  }
  return best;
}

std::uint32_t floored_min_key_avx2(const std::uint16_t* const* sads, int parts, std::ptrdiff_t pitch, int side,
                                   const std::uint16_t* floors, const WindowRates& rates, const std::uint16_t* rank,
                                   int bound, int first_tile) {
  switch (parts) {
    case 1: return floored_min_key_of<1>(sads, pitch, side, floors, rates, rank, bound, first_tile);
    case 2: return floored_min_key_of<2>(sads, pitch, side, floors, rates, rank, bound, first_tile);
    case 4: return floored_min_key_of<4>(sads, pitch, side, floors, rates, rank, bound, first_tile);
    case 8: return floored_min_key_of<8>(sads, pitch, side, floors, rates, rank, bound, first_tile);
    default: return floored_min_key_of<16>(sads, pitch, side, floors, rates, rank, bound, first_tile);
  }
}

// Eight components at a time: floor(log2 d) is the exponent of d as a
// float, exact once the bits below the 24 leading ones are cleared (which
// keeps the leading bit); the code length 2 (exponent - 126) + 1 of d = 0
// comes out negative and is raised to 1.
void vector_rates_avx2(int start, int step, int n, int lambda, std::uint16_t* out) {
  const __m256i steps = _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(step));
  const __m256i lam = _mm256_set1_epi32(lambda);
  const __m256i large = _mm256_set1_epi32((1 << 24) - 1);
  const __m256i keep = _mm256_set1_epi32(~0xFF);
  for (int i = 0; i < n; i += 8) {
    __m256i d = _mm256_abs_epi32(_mm256_add_epi32(_mm256_set1_epi32(start + i * step), steps));
    d = _mm256_blendv_epi8(d, _mm256_and_si256(d, keep), _mm256_cmpgt_epi32(d, large));
    const __m256i exponent = _mm256_srli_epi32(_mm256_castps_si256(_mm256_cvtepi32_ps(d)), 23);
    const __m256i bits = _mm256_max_epi32(_mm256_sub_epi32(_mm256_slli_epi32(exponent, 1), _mm256_set1_epi32(251)),
                                          _mm256_set1_epi32(1));
    const __m256i rate = _mm256_min_epi32(_mm256_mullo_epi32(bits, lam), _mm256_set1_epi32(65535));
    const __m128i packed = _mm_packus_epi32(_mm256_castsi256_si128(rate), _mm256_extracti128_si256(rate, 1));
    if (n - i >= 8) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), packed);
    } else {
      alignas(16) std::uint16_t v[8];
      _mm_store_si128(reinterpret_cast<__m128i*>(v), packed);
      std::copy_n(v, n - i, out + i);
    }
  }
}

// The 4x4 Hadamard coefficients of four blocks of differences: register r
// holds row r of the four blocks, four 16-bit lanes each; v[k] receives row
// k of the four transforms, the first coefficient of each block (the sum of
// its sixteen inputs) in lane 0 of its group of four in v[0].
inline void hadamard4(__m256i r0, __m256i r1, __m256i r2, __m256i r3, __m256i v[4]) {
  // Columns: the four rows combined.
  const __m256i a0 = _mm256_add_epi16(r0, r1), a1 = _mm256_sub_epi16(r0, r1);
  const __m256i a2 = _mm256_add_epi16(r2, r3), a3 = _mm256_sub_epi16(r2, r3);
  v[0] = _mm256_add_epi16(a0, a2);
  v[1] = _mm256_sub_epi16(a0, a2);
  v[2] = _mm256_sub_epi16(a1, a3);
  v[3] = _mm256_add_epi16(a1, a3);
  // Rows: within each group of four lanes, pairs of neighbours, then pairs of
  // pairs; each lane keeps its sum or difference by the sign pattern.
  const __m256i sign1 = _mm256_set1_epi32(static_cast<int>(0xFFFF0001u));      // +1, -1
  const __m256i sign2 = _mm256_set1_epi64x(static_cast<long long>(0xFFFFFFFF00010001ull));  // +1, +1, -1, -1
  for (int k = 0; k < 4; ++k) {
    __m256i x = v[k];
    const __m256i swapped = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(x, 0xB1), 0xB1);
    x = _mm256_add_epi16(swapped, _mm256_sign_epi16(x, sign1));
    v[k] = _mm256_add_epi16(_mm256_shuffle_epi32(x, 0xB1), _mm256_sign_epi16(x, sign2));
  }
}

// Eight 32-bit partial sums of the absolute values of the 16-bit lanes of
// v[0..3].
inline __m256i abs_sum4(const __m256i v[4]) {
  const __m256i ones = _mm256_set1_epi16(1);
  __m256i sum = _mm256_setzero_si256();
  for (int k = 0; k < 4; ++k) sum = _mm256_add_epi32(sum, _mm256_madd_epi16(_mm256_abs_epi16(v[k]), ones));
  return sum;
}

// Sum of the absolute 4x4 Hadamard coefficients of four blocks of
// differences, laid out as for hadamard4. Returns eight 32-bit partial sums.
inline __m256i hadamard_abs4(__m256i r0, __m256i r1, __m256i r2, __m256i r3) {
  __m256i v[4];
  hadamard4(r0, r1, r2, r3, v);
  return abs_sum4(v);
}

// hadamard_abs4 of four blocks of sample differences (-255..255): block k
// owns lanes 2k and 2k+1, each of which holds half its sum.
inline __m256i hadamard_halves4(__m256i r0, __m256i r1, __m256i r2, __m256i r3) {
  // Columns: the four rows combined.
  const __m256i a0 = _mm256_add_epi16(r0, r1), a1 = _mm256_sub_epi16(r0, r1);
  const __m256i a2 = _mm256_add_epi16(r2, r3), a3 = _mm256_sub_epi16(r2, r3);
  __m256i v[4] = {_mm256_add_epi16(a0, a2), _mm256_sub_epi16(a0, a2), _mm256_sub_epi16(a1, a3),
                  _mm256_add_epi16(a1, a3)};
  // Rows: within each group of four lanes the pairs of neighbours make
  // s01, d01, s23, d23 (each lane keeps its sum or difference by the sign
  // pattern); the last stage's |s01 + s23| + |s01 - s23| is
  // 2 max(|s01|, |s23|), and likewise for the differences, so each lane
  // pair holds max(|s01|, |s23|) + max(|d01|, |d23|) twice. The maxima of
  // the four rows stay below 2^15 (coefficients of sample differences are
  // at most 16 * 255) and are summed in 16 bits.
  const __m256i sign1 = _mm256_set1_epi32(static_cast<int>(0xFFFF0001u));  // +1, -1
  __m256i maxima = _mm256_setzero_si256();
  for (__m256i x : v) {
    const __m256i swapped = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(x, 0xB1), 0xB1);
    const __m256i a = _mm256_abs_epi16(_mm256_add_epi16(swapped, _mm256_sign_epi16(x, sign1)));
    maxima = _mm256_add_epi16(maxima, _mm256_max_epi16(a, _mm256_shuffle_epi32(a, 0xB1)));
  }
  return _mm256_madd_epi16(maxima, _mm256_set1_epi16(1));
}

inline int horizontal_sum(__m256i v) {
  __m128i s = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4E));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xB1));
  return _mm_cvtsi128_si32(s);
}

// 16 differences source - ref as 16-bit lanes from two 16-byte rows.
inline __m256i diff16(__m128i s, __m128i r) {
  return _mm256_sub_epi16(_mm256_cvtepu8_epi16(s), _mm256_cvtepu8_epi16(r));
}

inline __m128i load8x2(const byte* a, const byte* b) {
  return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a)),
                            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b)));
}

inline __m128i load4x4(const byte* a, const byte* b, const byte* c, const byte* d) {
  return _mm_setr_epi32(load_quad(a), load_quad(b), load_quad(c), load_quad(d));
}

// The Hadamard sums of a w x h block, one group of four 4x4 blocks at a
// time: visit(sums, first, count) gets eight 32-bit partial sums of which
// block k of the group (k < count) owns lanes 2k and 2k+1, and the raster
// index `first` of the group's first block.
template <class Visit>
inline void hadamard_groups(const byte* source, std::ptrdiff_t ss, const byte* ref, std::ptrdiff_t rs, int w, int h,
                            Visit&& visit) {
  __m256i row[4];
  if (w == 16) {
    for (int y = 0; y < h; y += 4) {
      for (int r = 0; r < 4; ++r)
        row[r] = diff16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source + (y + r) * ss)),
                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(ref + (y + r) * rs)));
      visit(hadamard_abs4(row[0], row[1], row[2], row[3]), y, 4);
    }
  } else if (w == 8) {
    // Two bands of four rows side by side; a missing second band is zero.
    for (int y = 0; y < h; y += 8) {
      const int second = y + 4 < h ? 4 : 0;
      for (int r = 0; r < 4; ++r) {
        const __m256i d = diff16(load8x2(source + (y + r) * ss, source + (y + r + second) * ss),
                                 load8x2(ref + (y + r) * rs, ref + (y + r + second) * rs));
        row[r] = second ? d : _mm256_blend_epi32(d, _mm256_setzero_si256(), 0xF0);
      }
      visit(hadamard_abs4(row[0], row[1], row[2], row[3]), y / 2, second ? 4 : 2);
    }
  } else {
    // Up to four bands of one 4-wide column; missing bands are zero.
    for (int y = 0; y < h; y += 16) {
      const int bands = (h - y) / 4 < 4 ? (h - y) / 4 : 4;
      // Lanes of missing bands (repeats of band 0) are cleared.
      const __m256i keep = _mm256_cmpgt_epi64(_mm256_set1_epi64x(bands), _mm256_setr_epi64x(0, 1, 2, 3));
      for (int r = 0; r < 4; ++r) {
        const byte* s[4];
        const byte* q[4];
        for (int k = 0; k < 4; ++k) {
          const int band = k < bands ? k : 0;
          s[k] = source + (y + 4 * band + r) * ss;
          q[k] = ref + (y + 4 * band + r) * rs;
        }
        row[r] = _mm256_and_si256(diff16(load4x4(s[0], s[1], s[2], s[3]), load4x4(q[0], q[1], q[2], q[3])), keep);
      }
      visit(hadamard_abs4(row[0], row[1], row[2], row[3]), y / 4, bands);
    }
  }
}

// Every 4x4 sum of the scalar form is even (all sixteen coefficients of a
// block have the parity of the sum of its differences), so halving the total
// equals summing the halves.
int satd_avx2(const byte* source, std::ptrdiff_t ss, const byte* ref, std::ptrdiff_t rs, int w, int h) {
  __m256i sum = _mm256_setzero_si256();
  hadamard_groups(source, ss, ref, rs, w, h, [&](__m256i sums, int, int) { sum = _mm256_add_epi32(sum, sums); });
  return horizontal_sum(sum) / 2;
}

int satd_each_avx2(const byte* source, std::ptrdiff_t ss, const byte* ref, std::ptrdiff_t rs, int w, int h,
                   std::uint16_t* out) {
  __m128i total = _mm_setzero_si128();
  const __m256i order = _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7);
  hadamard_groups(source, ss, ref, rs, w, h, [&](__m256i sums, int first, int count) {
    // Lanes 2k + 2k+1 to block k: pairs within each 128-bit half, then the
    // four block sums into the low half, halved.
    const __m256i pairs = _mm256_hadd_epi32(sums, sums);
    const __m128i blocks = _mm_srli_epi32(_mm256_castsi256_si128(_mm256_permutevar8x32_epi32(pairs, order)), 1);
    total = _mm_add_epi32(total, blocks);
    alignas(16) std::uint16_t v[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(v), _mm_packus_epi32(blocks, blocks));
    for (int k = 0; k < count; ++k) out[first + k] = v[k];
  });
  total = _mm_add_epi32(total, _mm_shuffle_epi32(total, 0x4E));
  total = _mm_add_epi32(total, _mm_shuffle_epi32(total, 0xB1));
  return _mm_cvtsi128_si32(total);
}

// Row r of four 4x4 blocks side by side from 16 ints, as 16-bit lanes in
// the order of the blocks.
inline __m256i load_int_row16(const int* p) {
  const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 8));
  return _mm256_permute4x64_epi64(_mm256_packs_epi32(lo, hi), 0xD8);
}

// Rows of two 4x4 blocks from 8 ints each (a zero second row when b is
// null), as 16-bit lanes.
inline __m256i load_int_rows8(const int* a, const int* b) {
  const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a));
  const __m256i hi = b ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b)) : _mm256_setzero_si256();
  return _mm256_packs_epi32(lo, hi);
}

// Rows of up to four 4x4 blocks from 4 ints each (missing ones zero).
inline __m256i load_int_rows4(const int* const p[4]) {
  auto quad = [](const int* q) {
    return q ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)) : _mm_setzero_si128();
  };
  return _mm256_set_m128i(_mm_packs_epi32(quad(p[2]), quad(p[3])), _mm_packs_epi32(quad(p[0]), quad(p[1])));
}

// The sums of the 4x4 blocks of the residual are even, as those of satd_avx2.
int satd_residual_avx2(const int* diff, std::ptrdiff_t stride, int w, int h) {
  __m256i sum = _mm256_setzero_si256();
  __m256i row[4];
  if (w == 16) {
    for (int y = 0; y < h; y += 4) {
      for (int r = 0; r < 4; ++r) row[r] = load_int_row16(diff + (y + r) * stride);
      sum = _mm256_add_epi32(sum, hadamard_abs4(row[0], row[1], row[2], row[3]));
    }
  } else if (w == 8) {
    for (int y = 0; y < h; y += 8) {
      const bool second = y + 4 < h;
      for (int r = 0; r < 4; ++r)
        row[r] = load_int_rows8(diff + (y + r) * stride, second ? diff + (y + 4 + r) * stride : nullptr);
      sum = _mm256_add_epi32(sum, hadamard_abs4(row[0], row[1], row[2], row[3]));
    }
  } else {
    for (int y = 0; y < h; y += 16) {
      for (int r = 0; r < 4; ++r) {
        const int* p[4];
        for (int k = 0; k < 4; ++k) p[k] = y + 4 * k < h ? diff + (y + 4 * k + r) * stride : nullptr;
        row[r] = load_int_rows4(p);
      }
      sum = _mm256_add_epi32(sum, hadamard_abs4(row[0], row[1], row[2], row[3]));
    }
  }
  return horizontal_sum(sum) / 2;
}

// Four blocks per transform (load_int_rows4): block k owns the 32-bit lanes
// 2k and 2k + 1 of the sums, which one horizontal addition pairs.
void satd_residual_4x4s_avx2(const int* source, const int* const* preds, int count, int* out) {
  const __m256i s0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source));
  const __m256i s1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + 8));
  for (int m0 = 0; m0 < count; m0 += 4) {
    const int n = std::min(4, count - m0);
    alignas(32) int diff[4][16];
    for (int k = 0; k < n; ++k) {
      const int* p = preds[m0 + k];
      _mm256_store_si256(reinterpret_cast<__m256i*>(diff[k]),
                         _mm256_sub_epi32(s0, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))));
      _mm256_store_si256(reinterpret_cast<__m256i*>(diff[k] + 8),
                         _mm256_sub_epi32(s1, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 8))));
    }
    __m256i row[4];
    for (int r = 0; r < 4; ++r) {
      const int* q[4];
      for (int k = 0; k < 4; ++k) q[k] = k < n ? diff[k] + 4 * r : nullptr;
      row[r] = load_int_rows4(q);
    }
    const __m256i h = hadamard_abs4(row[0], row[1], row[2], row[3]);
    alignas(32) int sums[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(sums), _mm256_hadd_epi32(h, h));
    const int at[4] = {0, 1, 4, 5};
    for (int k = 0; k < n; ++k) out[m0 + k] = sums[at[k]] / 2;
  }
}

int sad_residual_avx2(const int* diff, std::ptrdiff_t stride, int w, int h) {
  __m256i sum = _mm256_setzero_si256();
  for (int y = 0; y < h; ++y) {
    const int* p = diff + y * stride;
    if (w == 4) {
      const __m128i row = _mm_abs_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
      sum = _mm256_add_epi32(sum, _mm256_zextsi128_si256(row));
      continue;
    }
    for (int x = 0; x < w; x += 8)
      sum = _mm256_add_epi32(sum, _mm256_abs_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + x))));
  }
  return horizontal_sum(sum);
}

int intra16x16_cost_avx2(const int* residual) {
  __m256i sum = _mm256_setzero_si256();
  alignas(32) std::int16_t first[4][16];  // [block row][lanes of v[0]]
  for (int by = 0; by < 4; ++by) {
    __m256i v[4];
    const int* rows = residual + 4 * by * 16;
    hadamard4(load_int_row16(rows), load_int_row16(rows + 16), load_int_row16(rows + 32), load_int_row16(rows + 48), v);
    sum = _mm256_add_epi32(sum, abs_sum4(v));
    _mm256_store_si256(reinterpret_cast<__m256i*>(first[by]), v[0]);
  }
  // The first coefficients: out of the AC sum, into their own transform.
  int total = horizontal_sum(sum);
  int dc[4][4];
  for (int by = 0; by < 4; ++by)
    for (int bx = 0; bx < 4; ++bx) {
      const int t = first[by][4 * bx];
      total -= t < 0 ? -t : t;
      dc[by][bx] = t / 4;
    }
  // Their transform as the first of four blocks (the other three zero).
  __m256i dc_rows[4];
  for (int r = 0; r < 4; ++r)
    dc_rows[r] = _mm256_zextsi128_si256(
        _mm_packs_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(dc[r])), _mm_setzero_si128()));
  return total + horizontal_sum(hadamard_abs4(dc_rows[0], dc_rows[1], dc_rows[2], dc_rows[3]));
}

int sad_avx2(const byte* source, std::ptrdiff_t ss, const byte* ref, std::ptrdiff_t rs, int w, int h) {
  __m128i sum = _mm_setzero_si128();
  for (int y = 0; y < h; ++y) {
    const byte* s = source + y * ss;
    const byte* r = ref + y * rs;
    __m128i a, b;
    if (w == 16) {
      a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
      b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r));
    } else if (w == 8) {
      a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s));
      b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(r));
    } else {
      a = _mm_cvtsi32_si128(load_quad(s));
      b = _mm_cvtsi32_si128(load_quad(r));
    }
    sum = _mm_add_epi64(sum, _mm_sad_epu8(a, b));
  }
  return _mm_cvtsi128_si32(sum) + _mm_extract_epi32(sum, 2);
}

// Each band of four rows: the absolute differences of up to sixteen columns,
// summed per four columns (one 32-bit lane per 4x4 block).
int sad_each_avx2(const byte* source, std::ptrdiff_t ss, const byte* ref, std::ptrdiff_t rs, int w, int h,
                  std::uint16_t* out) {
  const __m128i ones8 = _mm_set1_epi8(1);
  const __m128i ones16 = _mm_set1_epi16(1);
  const int per_row = w / 4;
  int total = 0;
  for (int y = 0; y < h; y += 4) {
    __m128i sum = _mm_setzero_si128();
    for (int r = 0; r < 4; ++r) {
      const byte* s = source + (y + r) * ss;
      const byte* q = ref + (y + r) * rs;
      __m128i a, b;
      if (w == 16) {
        a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
      } else if (w == 8) {
        a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s));
        b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(q));
      } else {
        a = _mm_cvtsi32_si128(load_quad(s));
        b = _mm_cvtsi32_si128(load_quad(q));
      }
      const __m128i diff = _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a));
      sum = _mm_add_epi32(sum, _mm_madd_epi16(_mm_maddubs_epi16(diff, ones8), ones16));
    }
    alignas(16) std::int32_t v[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(v), sum);
    for (int k = 0; k < per_row; ++k) {
      out[(y / 4) * per_row + k] = static_cast<std::uint16_t>(v[k]);
      total += v[k];
    }
  }
  return total;
}

void fetch_phase_block_avx2(const byte* s, std::ptrdiff_t row_step, int w, int h, byte* out) {
  // Bytes 0, 4, 8, 12 of each 128-bit lane into its first (pick0) or second
  // (pick1) 32-bit element, zeros elsewhere.
  const __m256i pick0 = _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,  //
                                         0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m256i pick1 = _mm256_setr_epi8(-1, -1, -1, -1, 0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1,  //
                                         -1, -1, -1, -1, 0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  for (int j = 0; j < h; ++j) {
    const byte* p = s + j * row_step;
    byte* o = out + j * 16;
    if (w == 4) {
      const __m128i v = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                                         _mm256_castsi256_si128(pick0));
      const std::int32_t quad = _mm_cvtsi128_si32(v);
      std::memcpy(o, &quad, 4);
      continue;
    }
    // Lane 0 gathers samples 0-3 (and 8-11), lane 1 samples 4-7 (and 12-15).
    __m256i v = _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), pick0);
    if (w == 16)
      v = _mm256_or_si256(v, _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32)), pick1));
    const __m128i row = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(v, order));
    if (w == 16)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o), row);
    else
      _mm_storel_epi64(reinterpret_cast<__m128i*>(o), row);
  }
}

// The fetch of each candidate's phase block, then its SATDs.
void satd_each_phases_avx2(const byte* source, std::ptrdiff_t ss, const byte* const* refs, int count,
                           std::ptrdiff_t row_step, int w, int h, std::uint16_t* out, int* sums) {
  const int n = (w / 4) * (h / 4);
  for (int k = 0; k < count; ++k) {
    alignas(32) byte fetched[16 * 16];
    fetch_phase_block_avx2(refs[k], row_step, w, h, fetched);
    sums[k] = satd_each_avx2(source, ss, fetched, 16, w, h, out + k * n);
  }
}

// The halved sums of the four 4x4 blocks of a strip (16 x 4 samples) of a
// phase block in 32-bit lanes 0..3: the byte of each sample is kept in its
// 32-bit element of two 32-byte loads and packed to 16 bits, which lays the
// four blocks out in the order 0, 2, 1, 3 (the source rows are laid out
// alike).
inline __m128i phase_strip(const byte* source, std::ptrdiff_t ss, const byte* ref, std::ptrdiff_t row_step) {
  const __m256i low_byte = _mm256_set1_epi32(0xFF);
  __m256i row[4];
  for (int r = 0; r < 4; ++r) {
    const byte* p = ref + r * row_step;
    const __m256i a = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), low_byte);
    const __m256i b = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32)), low_byte);
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + r * ss));
    row[r] = _mm256_sub_epi16(_mm256_permute4x64_epi64(_mm256_cvtepu8_epi16(s), 0xD8), _mm256_packus_epi32(a, b));
  }
  const __m256i order = _mm256_setr_epi32(0, 4, 2, 6, 1, 3, 5, 7);
  return _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(hadamard_halves4(row[0], row[1], row[2], row[3]), order));
}

// A strip is a group of four 4x4 blocks of a 16-wide phase block; the sums
// by two horizontal additions of the 32-bit lanes.
void satd_phase_strips_avx2(const byte* const* sources, std::ptrdiff_t ss, const byte* const* refs, int count,
                            std::ptrdiff_t row_step, std::uint16_t* const* outs) {
  // The rows of all strips requested first: the reference rows lie far
  // apart in the upsampled plane, and the strips' loads then overlap.
  for (int i = 0; i < count; ++i)
    for (int r = 0; r < 4; ++r) {
      _mm_prefetch(reinterpret_cast<const char*>(refs[i] + r * row_step), _MM_HINT_T0);
      _mm_prefetch(reinterpret_cast<const char*>(refs[i] + r * row_step + 63), _MM_HINT_T0);
    }
  for (int i = 0; i < count; ++i) {
    const __m128i blocks = phase_strip(sources[i], ss, refs[i], row_step);  // u0 u1 u2 u3
    const __m128i pairs = _mm_hadd_epi32(blocks, _mm_setzero_si128());               // u0+u1 u2+u3 0 0
    const __m128i sums = _mm_hadd_epi32(pairs, _mm_setzero_si128());                 // all 0 0 0
    const __m128i high = _mm_unpacklo_epi64(pairs, sums);                            // u0+u1 u2+u3 all 0
    _mm_storeu_si128(reinterpret_cast<__m128i*>(outs[i]), _mm_packus_epi32(blocks, high));
  }
}

// ---- the 4x4 transforms ----------------------------------------------------------

// A block [x][y] as four registers of four 32-bit lanes, register x holding
// y = 0..3; the butterflies along x are lane-wise, those along y run on the
// transposed registers.
inline void transpose4(__m128i v[4]) {
  const __m128i t0 = _mm_unpacklo_epi32(v[0], v[1]), t1 = _mm_unpackhi_epi32(v[0], v[1]);
  const __m128i t2 = _mm_unpacklo_epi32(v[2], v[3]), t3 = _mm_unpackhi_epi32(v[2], v[3]);
  v[0] = _mm_unpacklo_epi64(t0, t2);
  v[1] = _mm_unpackhi_epi64(t0, t2);
  v[2] = _mm_unpacklo_epi64(t1, t3);
  v[3] = _mm_unpackhi_epi64(t1, t3);
}

inline __m128i times(__m128i v, int k) { return _mm_mullo_epi32(v, _mm_set1_epi32(k)); }

inline void forward4_lanes(__m128i e[4]) {
  const __m128i s0 = _mm_add_epi32(e[0], e[3]), s1 = _mm_add_epi32(e[1], e[2]);
  const __m128i t0 = _mm_sub_epi32(e[0], e[3]), t1 = _mm_sub_epi32(e[1], e[2]);
  e[0] = times(_mm_add_epi32(s0, s1), 13);
  e[1] = _mm_add_epi32(times(t0, 17), times(t1, 7));
  e[2] = times(_mm_sub_epi32(s0, s1), 13);
  e[3] = _mm_sub_epi32(times(t0, 7), times(t1, 17));
}

inline void inverse4_lanes(__m128i c[4]) {
  const __m128i z0 = times(_mm_add_epi32(c[0], c[2]), 13), z1 = times(_mm_sub_epi32(c[0], c[2]), 13);
  const __m128i z2 = _mm_sub_epi32(times(c[1], 7), times(c[3], 17));
  const __m128i z3 = _mm_add_epi32(times(c[1], 17), times(c[3], 7));
  c[0] = _mm_add_epi32(z0, z3);
  c[1] = _mm_add_epi32(z1, z2);
  c[2] = _mm_sub_epi32(z1, z2);
  c[3] = _mm_sub_epi32(z0, z3);
}

inline void load_block(const Block4x4& b, __m128i v[4]) {
  for (int x = 0; x < 4; ++x) v[x] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b[x]));
}

// The same wrapping 32-bit arithmetic as the plain form.
void forward4x4_avx2(Block4x4& block) {
  __m128i v[4];
  load_block(block, v);
  forward4_lanes(v);
  transpose4(v);
  forward4_lanes(v);
  transpose4(v);
  for (int x = 0; x < 4; ++x) _mm_storeu_si128(reinterpret_cast<__m128i*>(block[x]), v[x]);
}

// With coefficients within +-2^19 every partial sum stays below 2500 * 2^19
// in magnitude, and with predictions 0..255 the result's 2^20 P + sum below
// 2^31; other blocks take the plain form.
void inverse4x4_avx2(const Block4x4& coef, const MacroblockBlock& pred, int ioff, int joff, Block4x4& out) {
  __m128i v[4], p[4];
  load_block(coef, v);
  for (int x = 0; x < 4; ++x) p[x] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&pred[ioff + x][joff]));
  const __m128i bound = _mm_set1_epi32(1 << 19);
  const __m128i least = _mm_set1_epi32(-(1 << 19));
  const __m128i most = _mm_set1_epi32(255);
  const __m128i zero = _mm_setzero_si128();
  __m128i beyond = zero;
  for (int x = 0; x < 4; ++x)
    beyond = _mm_or_si128(beyond, _mm_or_si128(_mm_or_si128(_mm_cmpgt_epi32(v[x], bound), _mm_cmplt_epi32(v[x], least)),
                                               _mm_or_si128(_mm_cmpgt_epi32(p[x], most), _mm_cmplt_epi32(p[x], zero))));
  if (!_mm_testz_si128(beyond, beyond)) return transform_kernels_scalar().inverse4x4(coef, pred, ioff, joff, out);
  inverse4_lanes(v);
  transpose4(v);
  inverse4_lanes(v);
  transpose4(v);
  const __m128i half = _mm_set1_epi32(1 << 19);
  for (int x = 0; x < 4; ++x) {
    const __m128i value = _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(_mm_slli_epi32(p[x], 20), v[x]), half), 20);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out[x]), _mm_min_epi32(_mm_max_epi32(value, zero), most));
  }
}

// Below 2^21 a magnitude times the largest quantiser factor (620) plus the
// offset stays below 2^31, and a level (at most 1241) times the largest
// dequantiser factor below 2^28: eight coefficients at a time in 32 bits.
void quantise4x4_avx2(const Block4x4& coef, int qp, int offset, int* levels, int* values) {
  const __m256i c0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&coef[0][0]));
  const __m256i c1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&coef[2][0]));
  const __m256i a0 = _mm256_abs_epi32(c0), a1 = _mm256_abs_epi32(c1);
  // (The magnitude of INT_MIN stays negative: the second test.)
  const __m256i limit = _mm256_set1_epi32((1 << 21) - 1);
  const __m256i beyond = _mm256_or_si256(_mm256_cmpgt_epi32(_mm256_max_epu32(a0, a1), limit),
                                         _mm256_cmpgt_epi32(_mm256_setzero_si256(), _mm256_max_epu32(a0, a1)));
  if (offset < 0 || offset >= (1 << kQuantShift) || !_mm256_testz_si256(beyond, beyond))
    return transform_kernels_scalar().quantise4x4(coef, qp, offset, levels, values);
  const __m256i q = _mm256_set1_epi32(QuantTable[qp]);
  const __m256i dq = _mm256_set1_epi32(DequantTable[qp]);
  const __m256i round = _mm256_set1_epi32(offset);
  auto level = [&](__m256i a, __m256i c) {
    return _mm256_sign_epi32(_mm256_srli_epi32(_mm256_add_epi32(_mm256_mullo_epi32(a, q), round), kQuantShift), c);
  };
  const __m256i l0 = level(a0, c0), l1 = level(a1, c1);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(levels), l0);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(levels + 8), l1);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(values), _mm256_mullo_epi32(l0, dq));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(values + 8), _mm256_mullo_epi32(l1, dq));
}

// ---- deblocking --------------------------------------------------------------

// Sixteen byte rows of 8 bytes each (the samples p3..q3 of sixteen lines
// across a vertical edge) into eight vectors of sixteen bytes, one per
// sample position, and back.
inline void transpose_16x8(const __m128i r[16], __m128i out[8]) {
  __m128i t[8], u[8], v[8];
  for (int k = 0; k < 8; ++k) t[k] = _mm_unpacklo_epi8(r[2 * k], r[2 * k + 1]);
  for (int k = 0; k < 4; ++k) {
    u[2 * k] = _mm_unpacklo_epi16(t[2 * k], t[2 * k + 1]);
    u[2 * k + 1] = _mm_unpackhi_epi16(t[2 * k], t[2 * k + 1]);
  }
  for (int h = 0; h < 2; ++h) {
    v[4 * h + 0] = _mm_unpacklo_epi32(u[4 * h + 0], u[4 * h + 2]);
    v[4 * h + 1] = _mm_unpackhi_epi32(u[4 * h + 0], u[4 * h + 2]);
    v[4 * h + 2] = _mm_unpacklo_epi32(u[4 * h + 1], u[4 * h + 3]);
    v[4 * h + 3] = _mm_unpackhi_epi32(u[4 * h + 1], u[4 * h + 3]);
  }
  for (int k = 0; k < 4; ++k) {
    out[2 * k] = _mm_unpacklo_epi64(v[k], v[4 + k]);
    out[2 * k + 1] = _mm_unpackhi_epi64(v[k], v[4 + k]);
  }
}

inline void transpose_8x16(const __m128i c[8], __m128i rows[8]) {
  // rows[k]: line 2k in the low 8 bytes, line 2k+1 in the high ones.
  __m128i t[8], u[8];
  for (int k = 0; k < 4; ++k) {
    t[2 * k] = _mm_unpacklo_epi8(c[2 * k], c[2 * k + 1]);      // lines 0..7
    t[2 * k + 1] = _mm_unpackhi_epi8(c[2 * k], c[2 * k + 1]);  // lines 8..15
  }
  for (int h = 0; h < 2; ++h) {  // lines 0..7, then 8..15
    u[4 * h + 0] = _mm_unpacklo_epi16(t[h], t[2 + h]);      // samples 0..3, lines 8h+0..3
    u[4 * h + 1] = _mm_unpackhi_epi16(t[h], t[2 + h]);      // lines 8h+4..7
    u[4 * h + 2] = _mm_unpacklo_epi16(t[4 + h], t[6 + h]);  // samples 4..7
    u[4 * h + 3] = _mm_unpackhi_epi16(t[4 + h], t[6 + h]);
  }
  for (int h = 0; h < 2; ++h) {
    rows[4 * h + 0] = _mm_unpacklo_epi32(u[4 * h + 0], u[4 * h + 2]);
    rows[4 * h + 1] = _mm_unpackhi_epi32(u[4 * h + 0], u[4 * h + 2]);
    rows[4 * h + 2] = _mm_unpacklo_epi32(u[4 * h + 1], u[4 * h + 3]);
    rows[4 * h + 3] = _mm_unpackhi_epi32(u[4 * h + 1], u[4 * h + 3]);
  }
}

inline __m256i widen(__m128i v) { return _mm256_cvtepu8_epi16(v); }

inline __m128i narrow(__m256i v) {
  const __m256i packed = _mm256_packus_epi16(v, v);
  return _mm256_castsi256_si128(_mm256_permute4x64_epi64(packed, 0x08));
}

inline __m256i clamp16(__m256i v, __m256i lo, __m256i hi) { return _mm256_min_epi16(_mm256_max_epi16(v, lo), hi); }

// All lines of one edge at once, one 16-bit lane each (16 luma lines, or 8
// chroma lines and 8 unused lanes): the working copy's samples p3..q3 of
// every line, the filter's decisions as lane masks, and the new values
// blended into what the picture holds, so that a sample the filter leaves
// alone keeps what an earlier edge wrote there.
void filter_segments_avx2(byte* dst, std::ptrdiff_t dst_stride, const byte* work, std::ptrdiff_t work_stride, int dir,
                          bool luma, int qp, const EdgeSegment* segments, bool mb_edge) {
  bool any = false;
  for (int k = 0; k < 4; ++k) any = any || segments[k].strength_p != 0 || segments[k].strength_q != 0 || segments[k].motion_step;
  if (!any) return;
  qp = qp < 0 ? 0 : (qp > 31 ? 31 : qp);
  const int lines = luma ? 16 : 8;

  // Per-lane parameters: segment k's value in its 4 (luma) or 2 (chroma)
  // lanes, nothing in the lanes past the lines.
  auto per_lane = [luma](int v0, int v1, int v2, int v3) {
    if (luma) {
      auto four = [](int v) { return static_cast<long long>(0x0001000100010001ull * static_cast<std::uint16_t>(v)); };
      return _mm256_setr_epi64x(four(v0), four(v1), four(v2), four(v3));
    }
    auto two = [](int v) { return static_cast<int>(0x00010001u * static_cast<std::uint16_t>(v)); };
    return _mm256_setr_epi32(two(v0), two(v1), two(v2), two(v3), 0, 0, 0, 0);
  };
  int active_of[4], cp_of[4], cq_of[4], strong_of[4];
  for (int k = 0; k < 4; ++k) {
    const EdgeSegment& g = segments[k];
    active_of[k] = g.strength_p != 0 || g.strength_q != 0 || g.motion_step ? -1 : 0;
    cp_of[k] = ClipTable[g.strength_p][qp];
    cq_of[k] = ClipTable[g.strength_q][qp];
    strong_of[k] = mb_edge && (g.strength_p == 2 || g.strength_q == 2) ? -1 : 0;
  }
  const __m256i act = per_lane(active_of[0], active_of[1], active_of[2], active_of[3]);
  const __m256i cpv = per_lane(cp_of[0], cp_of[1], cp_of[2], cp_of[3]);
  const __m256i cqv = per_lane(cq_of[0], cq_of[1], cq_of[2], cq_of[3]);
  const __m256i strong_edge = per_lane(strong_of[0], strong_of[1], strong_of[2], strong_of[3]);

  // The samples p3..q3 (index 0..7) of every line, from the working copy and
  // from the picture.
  __m128i w8[8], d8[8];
  if (dir == 1) {
    for (int k = 0; k < 8; ++k) {
      const byte* wr = work + (k - 4) * work_stride;
      const byte* dr = dst + (k - 4) * dst_stride;
      w8[k] = luma ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(wr)) : _mm_loadl_epi64(reinterpret_cast<const __m128i*>(wr));
      d8[k] = luma ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(dr)) : _mm_loadl_epi64(reinterpret_cast<const __m128i*>(dr));
    }
  } else {
    __m128i wr[16], dr[16];
    for (int i = 0; i < 16; ++i) {
      wr[i] = i < lines ? _mm_loadl_epi64(reinterpret_cast<const __m128i*>(work + i * work_stride - 4)) : _mm_setzero_si128();
      dr[i] = i < lines ? _mm_loadl_epi64(reinterpret_cast<const __m128i*>(dst + i * dst_stride - 4)) : _mm_setzero_si128();
    }
    transpose_16x8(wr, w8);
    transpose_16x8(dr, d8);
  }
  const __m256i p3 = widen(w8[0]), p2 = widen(w8[1]), p1 = widen(w8[2]), p0 = widen(w8[3]);
  const __m256i q0 = widen(w8[4]), q1 = widen(w8[5]), q2 = widen(w8[6]), q3 = widen(w8[7]);

  const __m256i zero = _mm256_setzero_si256();
  const __m256i one = _mm256_set1_epi16(1);
  const __m256i all = _mm256_set1_epi16(-1);
  const __m256i alpha = _mm256_set1_epi16(static_cast<short>(AlphaTable[qp]));
  const __m256i beta = _mm256_set1_epi16(static_cast<short>(BetaTable[qp]));

  const __m256i d0 = _mm256_sub_epi16(q0, p0);
  const __m256i ad0 = _mm256_abs_epi16(d0);
  // n = min(3, 4 - ((alpha |d0|) >> 7)); a side's count reaches 2 when n > 1
  // and its second sample is within beta, 3 when n > 2 and the third is too.
  const __m256i n = _mm256_min_epi16(_mm256_set1_epi16(3),
                                     _mm256_sub_epi16(_mm256_set1_epi16(4), _mm256_srli_epi16(_mm256_mullo_epi16(alpha, ad0), 7)));
  const __m256i n_above_1 = _mm256_cmpgt_epi16(n, one);
  const __m256i n_above_2 = _mm256_cmpgt_epi16(n, _mm256_set1_epi16(2));
  auto within = [&](__m256i a, __m256i b) {  // |a - b| <= beta
    return _mm256_xor_si256(_mm256_cmpgt_epi16(_mm256_abs_epi16(_mm256_sub_epi16(a, b)), beta), all);
  };
  const __m256i q_two = _mm256_and_si256(n_above_1, within(q0, q1));
  const __m256i q_three = _mm256_and_si256(_mm256_and_si256(q_two, n_above_2), within(q0, q2));
  const __m256i p_two = _mm256_and_si256(n_above_1, within(p0, p1));
  const __m256i p_three = _mm256_and_si256(_mm256_and_si256(p_two, n_above_2), within(p0, p2));
  // lq, lp = 1 + the masks counted.
  const __m256i lq = _mm256_sub_epi16(_mm256_sub_epi16(one, q_two), q_three);
  const __m256i lp = _mm256_sub_epi16(_mm256_sub_epi16(one, p_two), p_three);

  // Strong filter: strongEdge, lp + lq = 6, 2 <= |d0| < (qp >> 2).
  const __m256i strong = _mm256_and_si256(
      _mm256_and_si256(strong_edge, _mm256_and_si256(p_three, q_three)),
      _mm256_and_si256(_mm256_cmpgt_epi16(ad0, one), _mm256_cmpgt_epi16(_mm256_set1_epi16(static_cast<short>(qp >> 2)), ad0)));
  // Normal filter: otherwise, when lp > 1 and lq > 1.
  const __m256i normal = _mm256_andnot_si256(strong, _mm256_and_si256(p_two, q_two));

  // Strong values.
  const __m256i c25 = _mm256_set1_epi16(25), c26 = _mm256_set1_epi16(26), c64 = _mm256_set1_epi16(64);
  auto taps = [&](__m256i a, __m256i b, __m256i c, __m256i d, __m256i e) {  // (25 (a + b) + 26 (c + d + e) + 64) >> 7
    return _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(c25, _mm256_add_epi16(a, b)),
                                                               _mm256_mullo_epi16(c26, _mm256_add_epi16(_mm256_add_epi16(c, d), e))),
                                              c64),
                             7);
  };
  const __m256i sp0 = taps(p2, q1, p1, p0, q0);
  const __m256i sp1 = taps(p3, q0, sp0, p1, p2);
  const __m256i sq0 = taps(p1, q2, p0, q0, q1);
  const __m256i sq1 = taps(p0, q3, sq0, q1, q2);
  const __m256i sp2 = taps(sp0, p2, sp1, p2, p3);
  const __m256i sq2 = taps(sq0, q2, sq1, q2, q3);

  // Normal values.
  const __m256i c = _mm256_srai_epi16(_mm256_add_epi16(_mm256_add_epi16(lp, lq), _mm256_add_epi16(cpv, cqv)), 1);
  const __m256i delta = clamp16(
      _mm256_srai_epi16(_mm256_add_epi16(_mm256_add_epi16(_mm256_slli_epi16(d0, 2), _mm256_sub_epi16(p1, q1)), _mm256_set1_epi16(4)), 3),
      _mm256_sub_epi16(zero, c), c);
  const __m256i top = _mm256_set1_epi16(255);
  const __m256i np0 = clamp16(_mm256_add_epi16(p0, delta), zero, top);
  const __m256i nq0 = clamp16(_mm256_sub_epi16(q0, delta), zero, top);
  const __m256i np1 = _mm256_add_epi16(
      p1, clamp16(_mm256_srai_epi16(_mm256_add_epi16(_mm256_sub_epi16(p2, _mm256_slli_epi16(p1, 1)), p0), 1),
                  _mm256_sub_epi16(zero, cpv), cpv));
  const __m256i nq1 = _mm256_add_epi16(
      q1, clamp16(_mm256_srai_epi16(_mm256_add_epi16(_mm256_sub_epi16(q2, _mm256_slli_epi16(q1, 1)), q0), 1),
                  _mm256_sub_epi16(zero, cqv), cqv));

  // Which samples are written, with what.
  const __m256i s_on = _mm256_and_si256(strong, act);
  const __m256i n_on = _mm256_and_si256(normal, act);
  auto pick = [&](__m256i current, __m256i mask_a, __m256i a, __m256i mask_b, __m256i b) {
    return _mm256_blendv_epi8(_mm256_blendv_epi8(current, b, mask_b), a, mask_a);
  };
  __m256i out[8];
  for (int k = 0; k < 8; ++k) out[k] = widen(d8[k]);
  out[3] = pick(out[3], s_on, sp0, n_on, np0);
  out[4] = pick(out[4], s_on, sq0, n_on, nq0);
  out[2] = pick(out[2], s_on, sp1, _mm256_and_si256(n_on, p_three), np1);
  out[5] = pick(out[5], s_on, sq1, _mm256_and_si256(n_on, q_three), nq1);
  if (luma) {
    out[1] = _mm256_blendv_epi8(out[1], sp2, s_on);
    out[6] = _mm256_blendv_epi8(out[6], sq2, s_on);
  }

  __m128i o8[8];
  for (int k = 0; k < 8; ++k) o8[k] = narrow(out[k]);
  if (dir == 1) {
    for (int k = 1; k < 7; ++k) {
      byte* dr = dst + (k - 4) * dst_stride;
      if (luma)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dr), o8[k]);
      else
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dr), o8[k]);
    }
  } else {
    __m128i rows[8];
    transpose_8x16(o8, rows);
    for (int i = 0; i < lines; i += 2) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + i * dst_stride - 4), rows[i / 2]);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + (i + 1) * dst_stride - 4), _mm_unpackhi_epi64(rows[i / 2], rows[i / 2]));
    }
  }
}

}  // namespace

#pragma GCC pop_options

const SadKernels* sad_kernels_avx2() {
  static const SadKernels table = {"avx2",
                                   window_sads_avx2,
                                   accumulate_sads_avx2,
                                   window_min_cost_avx2,
                                   plane_min_key_avx2,
                                   sad_floors_avx2,
                                   floored_min_key_avx2,
                                   vector_rates_avx2,
                                   satd_avx2,
                                   sad_avx2,
                                   satd_each_avx2,
                                   sad_each_avx2,
                                   satd_each_phases_avx2,
                                   satd_phase_strips_avx2,
                                   satd_residual_avx2,
                                   sad_residual_avx2,
                                   satd_residual_4x4s_avx2,
                                   intra16x16_cost_avx2};
  return cpu_has_avx2() ? &table : nullptr;
}

const FilterKernels* filter_kernels_avx2() {
  static const FilterKernels table = {"avx2", filter_segments_avx2};
  return cpu_has_avx2() ? &table : nullptr;
}

const TransformKernels* transform_kernels_avx2() {
  static const TransformKernels table = {"avx2", forward4x4_avx2, inverse4x4_avx2, quantise4x4_avx2};
  return cpu_has_avx2() ? &table : nullptr;
}

const InterpolationKernels* interpolation_kernels_avx2() {
  static const InterpolationKernels table = {"avx2",
                                             fetch_phase_block_avx2,
                                             quarter_pel_block_avx2,
                                             chroma_block_avx2,
                                             block_to_columns_avx2,
                                             half_grid_row_avx2,
                                             quarter_cell_row_avx2};
  return cpu_has_avx2() ? &table : nullptr;
}

}  // namespace h26l
