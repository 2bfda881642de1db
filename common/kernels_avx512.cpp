// The AVX-512 forms of the kernels (see kernels.h) where they pay over the
// AVX2 forms: the window SADs of the integer search, their sums and the scan
// of a window for its least cost. Compiled for AVX-512 F, BW and VL (target
// pragma); they run only where cpu_has_avx512() holds. The table takes the
// AVX2 forms of the other kernels.
#include <immintrin.h>

#include <cstring>

#include "common/kernels.h"

#pragma GCC push_options
#pragma GCC target("avx2,avx512f,avx512bw,avx512vl,avx512cd,avx512vbmi")
// GCC 12 reports the deliberately undefined filler operand inside the
// unmasked AVX-512 intrinsics as used uninitialized.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"

namespace h26l {

namespace {

inline std::int32_t load_quad(const byte* p) {
  std::int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// The bytes [0, n) of a 64-byte run, n clamped to 0..64.
inline __mmask64 first_bytes(int n) {
  if (n <= 0) return 0;
  return n >= 64 ? ~__mmask64{0} : (__mmask64{1} << n) - 1;
}

// The 16-bit lanes [0, n) of a 32-lane vector, n clamped to 0..32.
inline __mmask32 first_lanes(int n) {
  if (n <= 0) return 0;
  return n >= 32 ? ~__mmask32{0} : (__mmask32{1} << n) - 1;
}

// Sixty-four offsets at a time. vdbpsadbw, with the source row's four samples
// in every doubleword of the first operand and the selection (0, 1, 1, 2) of
// the second, gives in each 128-bit lane the SADs at the eight offsets that
// start at the lane's first reference sample. The reference run loaded at
// offset d (lanes at d, d+16, d+32, d+48) and the one loaded at d + 8 give
// the offsets d + 0..7, 16..23, ... and d + 8..15, 24..31, ...; one
// permutation puts them in order. The loads are masked to the samples the
// offsets below `side` need, so nothing past a window row is read.
void window_sads_avx512(const byte* source, const byte* ref, std::ptrdiff_t stride, int side, std::uint16_t* out,
                        std::ptrdiff_t pitch, std::ptrdiff_t plane) {
  const __m512i low_order = _mm512_setr_epi64(0, 1, 8, 9, 2, 3, 10, 11);
  const __m512i high_order = _mm512_setr_epi64(4, 5, 12, 13, 6, 7, 14, 15);
  for (int b = 0; b < 16; ++b) {
    const int bx = 4 * (b & 3);
    const int by = 4 * (b >> 2);
    __m512i quad[4];
    for (int r = 0; r < 4; ++r) quad[r] = _mm512_set1_epi32(load_quad(source + (by + r) * 16 + bx));
    std::uint16_t* o = out + b * plane;
    for (int g = 0; g < side; g += 64) {
      const int n = side - g < 64 ? side - g : 64;  // offsets of this group
      // Offset k needs samples k..k+3; the second run starts 8 further on.
      const __mmask64 first_run = first_bytes(n + 3);
      const __mmask64 second_run = first_bytes(n - 5);
      const __mmask32 low_lanes = first_lanes(n);
      const __mmask32 high_lanes = first_lanes(n - 32);
      for (int dy = 0; dy < side; ++dy) {
        const byte* row = ref + (dy + by) * stride + bx + g;
        __m512i even = _mm512_setzero_si512();
        __m512i odd = _mm512_setzero_si512();
        for (int r = 0; r < 4; ++r) {
          const byte* p = row + r * stride;
          even = _mm512_add_epi16(even, _mm512_dbsad_epu8(quad[r], _mm512_maskz_loadu_epi8(first_run, p), 0x94));
          odd = _mm512_add_epi16(odd, _mm512_dbsad_epu8(quad[r], _mm512_maskz_loadu_epi8(second_run, p + 8), 0x94));
        }
        std::uint16_t* orow = o + dy * pitch + g;
        _mm512_mask_storeu_epi16(orow, low_lanes, _mm512_permutex2var_epi64(even, low_order, odd));
        if (high_lanes)
          _mm512_mask_storeu_epi16(orow + 32, high_lanes, _mm512_permutex2var_epi64(even, high_order, odd));
      }
    }
  }
}

// Thirty-two positions of all 41 planes at a time: the 4x4 SADs are read
// once and every sum is made from registers; the last group masked.
void accumulate_sads_avx512(std::uint16_t* planes, std::ptrdiff_t plane_stride, std::ptrdiff_t n) {
  for (std::ptrdiff_t i = 0; i < n; i += 32) {
    const __mmask32 inside = first_lanes(static_cast<int>(n - i));
    __m512i v[kSadPlanes];
    for (int p = 0; p < 16; ++p) v[p] = _mm512_maskz_loadu_epi16(inside, planes + p * plane_stride + i);
#pragma GCC unroll 25
    for (const SadSum& s : kSadSums) {
      v[s.to] = _mm512_add_epi16(v[s.a], v[s.b]);
      _mm512_mask_storeu_epi16(planes + s.to * plane_stride + i, inside, v[s.to]);
    }
  }
}

inline int min_lane(__m512i v) {
  v = _mm512_min_epu16(v, _mm512_shuffle_i64x2(v, v, 0x4E));  // halves
  v = _mm512_min_epu16(v, _mm512_shuffle_i64x2(v, v, 0xB1));  // 128-bit lanes
  return _mm_extract_epi16(_mm_minpos_epu16(_mm512_castsi512_si128(v)), 0);
}

// Thirty-two columns at a time, `chunks` of them (1 to 3). The first pass
// keeps the least cost of every row lane by lane; the second revisits only
// the rows that reach the least cost of all. Lanes from cols on count as
// 65535 and are never listed.
template <int chunks>
int window_min_cost_chunks(const std::uint16_t* sad, std::ptrdiff_t pitch, int rows, int cols,
                           const std::uint16_t* rate_x, const std::uint16_t* rate_y, int* at, int* count) {
  constexpr int kMaxRows = 96;
  const __m512i all = _mm512_set1_epi16(-1);
  __m512i rx[chunks];
  __mmask32 inside[chunks];
  for (int k = 0; k < chunks; ++k) {
    inside[k] = first_lanes(cols - 32 * k);
    // Lanes outside the window saturate: 65535 whatever the SAD.
    rx[k] = _mm512_mask_loadu_epi16(all, inside[k], rate_x + 32 * k);
  }
  auto cost = [&](const std::uint16_t* row, __m512i ry, int k) {
    const __m512i v = _mm512_maskz_loadu_epi16(inside[k], row + 32 * k);
    return _mm512_adds_epu16(_mm512_adds_epu16(v, rx[k]), ry);
  };
  __m512i row_least[kMaxRows];
  __m512i least = all;
  const std::uint16_t* row = sad;
  for (int r = 0; r < rows; ++r, row += pitch) {
    const __m512i ry = _mm512_set1_epi16(static_cast<short>(rate_y[r]));
    __m512i m = cost(row, ry, 0);
    for (int k = 1; k < chunks; ++k) m = _mm512_min_epu16(m, cost(row, ry, k));
    row_least[r] = m;
    least = _mm512_min_epu16(least, m);
  }
  const int best = min_lane(least);
  const __m512i target = _mm512_set1_epi16(static_cast<short>(best));
  int n = 0;
  for (int r = 0; r < rows; ++r) {
    if (!_mm512_cmpeq_epi16_mask(row_least[r], target)) continue;
    const __m512i ry = _mm512_set1_epi16(static_cast<short>(rate_y[r]));
    for (int k = 0; k < chunks; ++k) {
      std::uint32_t hits = _mm512_mask_cmpeq_epi16_mask(inside[k], cost(sad + r * pitch, ry, k), target);
      while (hits) {
        at[n++] = static_cast<int>(r * pitch + 32 * k + __builtin_ctz(hits));
        hits &= hits - 1;
      }
    }
  }
  *count = n;
  return best;
}

// Sixteen components at a time: the code length of d is 65 - 2 lzcnt(d)
// (1 for d = 0, whose count is 32).
void vector_rates_avx512(int start, int step, int n, int lambda, std::uint16_t* out) {
  const __m512i steps = _mm512_mullo_epi32(_mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                                           _mm512_set1_epi32(step));
  const __m512i lam = _mm512_set1_epi32(lambda);
  const __m512i limit = _mm512_set1_epi32(65535);
  for (int i = 0; i < n; i += 16) {
    const __m512i d = _mm512_abs_epi32(_mm512_add_epi32(_mm512_set1_epi32(start + i * step), steps));
    const __m512i bits = _mm512_sub_epi32(_mm512_set1_epi32(65), _mm512_slli_epi32(_mm512_lzcnt_epi32(d), 1));
    const __m512i rate = _mm512_min_epi32(_mm512_mullo_epi32(bits, lam), limit);
    _mm256_mask_storeu_epi16(out + i, static_cast<__mmask16>(first_lanes(n - i)), _mm512_cvtepi32_epi16(rate));
  }
}

int window_min_cost_avx512(const std::uint16_t* sad, std::ptrdiff_t pitch, int rows, int cols,
                           const std::uint16_t* rate_x, const std::uint16_t* rate_y, int* at, int* count) {
  if (rows <= 96) {
    if (cols <= 32) return window_min_cost_chunks<1>(sad, pitch, rows, cols, rate_x, rate_y, at, count);
    if (cols <= 64) return window_min_cost_chunks<2>(sad, pitch, rows, cols, rate_x, rate_y, at, count);
    if (cols <= 96) return window_min_cost_chunks<3>(sad, pitch, rows, cols, rate_x, rate_y, at, count);
  }
  // Beyond the windows of the search; the plain scan.
  return sad_kernels_scalar().window_min_cost(sad, pitch, rows, cols, rate_x, rate_y, at, count);
}

// The halved sums of the absolute 4x4 Hadamard coefficients of eight blocks
// of differences: register r holds row r of the eight blocks, four 16-bit
// lanes each; block k's sum goes to 32-bit lane k (k < 8) of the result.
// Each butterfly within a group of four lanes is a swap, a sum and, in the
// masked lanes, a difference; the signs it leaves do not change the
// absolute values.
inline __m512i hadamard_abs8(__m512i r0, __m512i r1, __m512i r2, __m512i r3) {
  const __m512i a0 = _mm512_add_epi16(r0, r1), a1 = _mm512_sub_epi16(r0, r1);
  const __m512i a2 = _mm512_add_epi16(r2, r3), a3 = _mm512_sub_epi16(r2, r3);
  const __m512i v[4] = {_mm512_add_epi16(a0, a2), _mm512_sub_epi16(a0, a2), _mm512_sub_epi16(a1, a3),
                        _mm512_add_epi16(a1, a3)};
  const __m512i ones = _mm512_set1_epi16(1);
  __m512i sum = _mm512_setzero_si512();
  for (__m512i x : v) {
    __m512i swapped = _mm512_shufflehi_epi16(_mm512_shufflelo_epi16(x, 0xB1), 0xB1);  // neighbours
    x = _mm512_mask_sub_epi16(_mm512_add_epi16(x, swapped), 0xAAAAAAAA, x, swapped);
    swapped = _mm512_shuffle_epi32(x, _MM_PERM_CDAB);  // pairs of neighbours
    x = _mm512_mask_sub_epi16(_mm512_add_epi16(x, swapped), 0xCCCCCCCC, x, swapped);
    sum = _mm512_add_epi32(sum, _mm512_madd_epi16(_mm512_abs_epi16(x), ones));
  }
  // Lanes 2k and 2k+1 to block k, halved.
  sum = _mm512_add_epi32(sum, _mm512_shuffle_epi32(sum, _MM_PERM_CDAB));
  const __m512i even = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 0, 0, 0, 0, 0, 0, 0, 0);
  return _mm512_srli_epi32(_mm512_permutexvar_epi32(even, sum), 1);
}

// Every fourth byte of a 64-byte run: bytes 0, 4, .., 60 of a then of b.
inline __m512i every_fourth(__m512i a, __m512i b) {
  const __m512i pick = _mm512_set_epi8(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                       0, 0, 0, 0, 0, 124, 120, 116, 112, 108, 104, 100, 96, 92, 88, 84, 80, 76, 72, 68,
                                       64, 60, 56, 52, 48, 44, 40, 36, 32, 28, 24, 20, 16, 12, 8, 4, 0);
  return _mm512_permutex2var_epi8(a, pick, b);
}

// Up to eight 4x4 blocks at a time: register r holds row r of up to 32 / w
// bands (rows of 4x4 blocks) side by side. The reference rows are loaded
// with masks that stop at each row's last sample, two 16-wide rows, four
// 8-wide or four 4-wide rows to a pair of registers, and every fourth byte
// of them picked out at once.
int satd_each_phase_one(const byte* source, std::ptrdiff_t ss, const byte* ref, std::ptrdiff_t row_step, int w, int h,
                        std::uint16_t* out) {
  const int span = 4 * (w - 1) + 1;  // bytes of one reference row
  const __mmask64 row_bytes = first_bytes(span);
  const int bands = h / 4;
  const int per_register = w == 16 ? 2 : 4;
  __m512i total = _mm512_setzero_si512();
  for (int band = 0; band < bands; band += per_register) {
    const int here = bands - band < per_register ? bands - band : per_register;
    auto ref_row = [&](int k, int r) { return ref + (4 * (band + k) + r) * row_step; };
    auto src_row = [&](int k, int r) { return source + (4 * (band + k) + r) * ss; };
    __m512i rows[4];
    for (int r = 0; r < 4; ++r) {
      __m512i a, b;
      __m256i s;
      if (w == 16) {
        a = _mm512_maskz_loadu_epi8(row_bytes, ref_row(0, r));
        b = here > 1 ? _mm512_maskz_loadu_epi8(row_bytes, ref_row(1, r)) : _mm512_setzero_si512();
        const __m128i s0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src_row(0, r)));
        const __m128i s1 =
            here > 1 ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(src_row(1, r))) : _mm_setzero_si128();
        s = _mm256_inserti128_si256(_mm256_castsi128_si256(s0), s1, 1);
      } else if (w == 8) {
        const __mmask32 bytes = static_cast<__mmask32>(row_bytes);
        __m256i q[4];
        std::int64_t src8[4] = {0, 0, 0, 0};
        for (int k = 0; k < 4; ++k) {
          q[k] = k < here ? _mm256_maskz_loadu_epi8(bytes, ref_row(k, r)) : _mm256_setzero_si256();
          if (k < here) std::memcpy(&src8[k], src_row(k, r), 8);
        }
        a = _mm512_inserti64x4(_mm512_castsi256_si512(q[0]), q[1], 1);
        b = _mm512_inserti64x4(_mm512_castsi256_si512(q[2]), q[3], 1);
        s = _mm256_setr_epi64x(src8[0], src8[1], src8[2], src8[3]);
      } else {
        const __mmask16 bytes = static_cast<__mmask16>(row_bytes);
        __m128i q[4];
        std::int32_t src4[4] = {0, 0, 0, 0};
        for (int k = 0; k < 4; ++k) {
          q[k] = k < here ? _mm_maskz_loadu_epi8(bytes, ref_row(k, r)) : _mm_setzero_si128();
          if (k < here) std::memcpy(&src4[k], src_row(k, r), 4);
        }
        a = _mm512_inserti32x4(_mm512_castsi128_si512(q[0]), q[1], 1);
        a = _mm512_inserti32x4(a, q[2], 2);
        a = _mm512_inserti32x4(a, q[3], 3);
        b = _mm512_setzero_si512();
        s = _mm256_zextsi128_si256(_mm_setr_epi32(src4[0], src4[1], src4[2], src4[3]));
      }
      const __m512i f = _mm512_cvtepu8_epi16(_mm512_castsi512_si256(every_fourth(a, b)));
      rows[r] = _mm512_sub_epi16(_mm512_cvtepu8_epi16(s), f);
    }
    const __m512i sums = hadamard_abs8(rows[0], rows[1], rows[2], rows[3]);
    const __mmask16 kept = static_cast<__mmask16>((1u << (here * (w / 4))) - 1);
    total = _mm512_mask_add_epi32(total, kept, total, sums);
    _mm256_mask_storeu_epi16(out + band * (w / 4), kept, _mm512_cvtepi32_epi16(sums));
  }
  return _mm512_reduce_add_epi32(total);
}

// Registers of eight 4x4 blocks from any candidates: 16-wide blocks two
// bands (rows of 4x4 blocks) of one candidate at a time, 8-wide blocks four
// bands of any candidates, 4-wide blocks eight 4x4 blocks of any candidates.
// Each reference row is a masked load of the bytes its samples span, and
// every fourth byte of two registers of them is picked out at once. The
// bands (4x4 blocks) of a register repeat the same pattern of the source
// block from register to register, so the source rows are taken once.
void satd_each_phases_avx512(const byte* source, std::ptrdiff_t ss, const byte* const* refs, int count,
                             std::ptrdiff_t row_step, int w, int h, std::uint16_t* out, int* sums) {
  const int per_row = w / 4;
  const int n = per_row * (h / 4);
  if (w == 16) {
    for (int k = 0; k < count; ++k) sums[k] = satd_each_phase_one(source, ss, refs[k], row_step, w, h, out + k * n);
    return;
  }
  if (w == 8) {
    const int bands_each = h / 4;
    const int bands = count * bands_each;
    const __mmask32 bytes = static_cast<__mmask32>(first_bytes(29));
    __m512i source_rows[4];
    for (int r = 0; r < 4; ++r) {
      std::int64_t rows8[4];
      for (int j = 0; j < 4; ++j) std::memcpy(&rows8[j], source + (4 * (j % bands_each) + r) * ss, 8);
      source_rows[r] = _mm512_cvtepu8_epi16(_mm256_setr_epi64x(rows8[0], rows8[1], rows8[2], rows8[3]));
    }
    for (int first = 0; first < bands; first += 4) {
      const int here = bands - first < 4 ? bands - first : 4;
      const byte* ref_of[4];
      for (int j = 0; j < 4; ++j) {
        const int g = first + (j < here ? j : 0);
        ref_of[j] = refs[g / bands_each] + 4 * (g % bands_each) * row_step;
      }
      __m512i rows[4];
      for (int r = 0; r < 4; ++r) {
        __m256i q[4];
        for (int j = 0; j < 4; ++j) q[j] = _mm256_maskz_loadu_epi8(bytes, ref_of[j] + r * row_step);
        const __m512i a = _mm512_inserti64x4(_mm512_castsi256_si512(q[0]), q[1], 1);
        const __m512i b = _mm512_inserti64x4(_mm512_castsi256_si512(q[2]), q[3], 1);
        rows[r] = _mm512_sub_epi16(source_rows[r], _mm512_cvtepu8_epi16(_mm512_castsi512_si256(every_fourth(a, b))));
      }
      const __m512i v = hadamard_abs8(rows[0], rows[1], rows[2], rows[3]);
      _mm256_mask_storeu_epi16(out + 2 * first, static_cast<__mmask16>((1u << (2 * here)) - 1),
                               _mm512_cvtepi32_epi16(v));
    }
  } else {
    const int units = count * n;
    const __mmask16 bytes = static_cast<__mmask16>(first_bytes(13));
    // Unit u of a register is 4x4 block u mod n of a candidate (n divides 8),
    // so the source rows of the units are the same in every register.
    __m512i source_rows[4];
    for (int r = 0; r < 4; ++r) {
      std::int32_t quads[8];
      for (int u = 0; u < 8; ++u) {
        const int i = u % n;
        std::memcpy(&quads[u], source + (4 * (i / per_row) + r) * ss + 4 * (i % per_row), 4);
      }
      source_rows[r] = _mm512_cvtepu8_epi16(
          _mm256_setr_epi32(quads[0], quads[1], quads[2], quads[3], quads[4], quads[5], quads[6], quads[7]));
    }
    for (int first = 0; first < units; first += 8) {
      const int here = units - first < 8 ? units - first : 8;
      const byte* ref_of[8];
      for (int u = 0; u < 8; ++u) {
        const int unit = first + (u < here ? u : 0);
        const int i = unit % n;
        ref_of[u] = refs[unit / n] + 4 * (i / per_row) * row_step + 16 * (i % per_row);
      }
      __m512i rows[4];
      for (int r = 0; r < 4; ++r) {
        __m128i q[8];
        for (int u = 0; u < 8; ++u) q[u] = _mm_maskz_loadu_epi8(bytes, ref_of[u] + r * row_step);
        __m512i a = _mm512_inserti32x4(_mm512_castsi128_si512(q[0]), q[1], 1);
        a = _mm512_inserti32x4(a, q[2], 2);
        a = _mm512_inserti32x4(a, q[3], 3);
        __m512i b = _mm512_inserti32x4(_mm512_castsi128_si512(q[4]), q[5], 1);
        b = _mm512_inserti32x4(b, q[6], 2);
        b = _mm512_inserti32x4(b, q[7], 3);
        const __m512i f = _mm512_cvtepu8_epi16(_mm512_castsi512_si256(every_fourth(a, b)));
        rows[r] = _mm512_sub_epi16(source_rows[r], f);
      }
      const __m512i v = hadamard_abs8(rows[0], rows[1], rows[2], rows[3]);
      _mm256_mask_storeu_epi16(out + first, static_cast<__mmask16>((1u << here) - 1), _mm512_cvtepi32_epi16(v));
    }
  }
  for (int k = 0; k < count; ++k) {
    int total = 0;
    for (int i = 0; i < n; ++i) total += out[k * n + i];
    sums[k] = total;
  }
}

}  // namespace

#pragma GCC diagnostic pop
#pragma GCC pop_options

const SadKernels* sad_kernels_avx512() {
  if (!cpu_has_avx512()) return nullptr;
  static const SadKernels table = [] {
    SadKernels t = *sad_kernels_avx2();
    t.name = "avx512";
    t.window_sads = window_sads_avx512;
    t.accumulate_sads = accumulate_sads_avx512;
    t.window_min_cost = window_min_cost_avx512;
    t.vector_rates = vector_rates_avx512;
    t.satd_each_phases = satd_each_phases_avx512;
    return t;
  }();
  return &table;
}

}  // namespace h26l
