// The AVX2 forms of the decoder's block predictions (the quarter-sample luma
// and the bilinear chroma kernels of InterpolationKernels), compiled for
// AVX2 (target pragma) and run only where cpu_has_avx2() holds. Luma blocks
// 16 samples wide are formed 16 samples a row at once, in 16-bit lanes
// (32-bit ones for the second pass of the centre half samples), chroma
// blocks 8 or 4 wide a row at once; narrower blocks take the plain forms,
// whose reads they could not widen without leaving their window.
#include <immintrin.h>

#include <cstring>

#include "common/interpolation.h"
#include "common/kernels.h"

namespace h26l {

#pragma GCC push_options
#pragma GCC target("avx2")

namespace {

// The 16-bit lane operations for a row of W = 16 samples (one 256-bit
// register) or W = 8 (one 128-bit register), so that one form of each step
// below serves both widths.
template <int W>
struct Lanes;

template <>
struct Lanes<16> {
  using V = __m256i;
  static V load(const byte* p) { return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))); }
  static V add(V a, V b) { return _mm256_add_epi16(a, b); }
  static V sub(V a, V b) { return _mm256_sub_epi16(a, b); }
  static V mul(V a, V b) { return _mm256_mullo_epi16(a, b); }
  static V set(int v) { return _mm256_set1_epi16(static_cast<short>(v)); }
  static V set32(int v) { return _mm256_set1_epi32(v); }
  static V srai(V a, int n) { return _mm256_srai_epi16(a, n); }
  static V srli(V a, int n) { return _mm256_srli_epi16(a, n); }
  static V pairs_lo(V a, V b) { return _mm256_unpacklo_epi16(a, b); }
  static V pairs_hi(V a, V b) { return _mm256_unpackhi_epi16(a, b); }
  static V madd(V a, V b) { return _mm256_madd_epi16(a, b); }
  static V add32(V a, V b) { return _mm256_add_epi32(a, b); }
  static V srai32(V a, int n) { return _mm256_srai_epi32(a, n); }
  static V packs32(V a, V b) { return _mm256_packs_epi32(a, b); }
  // The values clipped to 0..255 as bytes, in order.
  static __m128i bytes(V v) {
    return _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packus_epi16(v, v), 0x08));
  }
  static __m128i load_bytes(const byte* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  static void store_bytes(byte* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
};

template <>
struct Lanes<8> {
  using V = __m128i;
  static V load(const byte* p) { return _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))); }
  static V add(V a, V b) { return _mm_add_epi16(a, b); }
  static V sub(V a, V b) { return _mm_sub_epi16(a, b); }
  static V mul(V a, V b) { return _mm_mullo_epi16(a, b); }
  static V set(int v) { return _mm_set1_epi16(static_cast<short>(v)); }
  static V set32(int v) { return _mm_set1_epi32(v); }
  static V srai(V a, int n) { return _mm_srai_epi16(a, n); }
  static V srli(V a, int n) { return _mm_srli_epi16(a, n); }
  static V pairs_lo(V a, V b) { return _mm_unpacklo_epi16(a, b); }
  static V pairs_hi(V a, V b) { return _mm_unpackhi_epi16(a, b); }
  static V madd(V a, V b) { return _mm_madd_epi16(a, b); }
  static V add32(V a, V b) { return _mm_add_epi32(a, b); }
  static V srai32(V a, int n) { return _mm_srai_epi32(a, n); }
  static V packs32(V a, V b) { return _mm_packs_epi32(a, b); }
  static __m128i bytes(V v) { return _mm_packus_epi16(v, v); }
  static __m128i load_bytes(const byte* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
  static void store_bytes(byte* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }
};

// The unrounded six-tap sums of W neighbouring positions over
// p[-2 step] .. p[3 step]; they lie in -2550 .. 10710.
template <int W>
inline typename Lanes<W>::V six_tap(const byte* p, std::ptrdiff_t step) {
  using L = Lanes<W>;
  const auto outer = L::add(L::load(p - 2 * step), L::load(p + 3 * step));
  const auto inner = L::add(L::load(p - step), L::load(p + 2 * step));
  const auto centre = L::add(L::load(p), L::load(p + step));
  return L::add(L::sub(outer, L::mul(inner, L::set(5))), L::mul(centre, L::set(20)));
}

template <int W>
inline __m128i half_samples(typename Lanes<W>::V sums) {
  using L = Lanes<W>;
  return L::bytes(L::srai(L::add(sums, L::set(16)), 5));
}

// One half of the 32-bit sums (t0 + t5) - 5 (t1 + t4) + 20 (t2 + t3) of six
// rows of unrounded horizontal sums, rounded and shifted: the low or high
// four 16-bit lanes of each 128-bit lane, taken pairwise.
template <int W, bool high>
inline typename Lanes<W>::V centre_half(const typename Lanes<W>::V* t) {
  using L = Lanes<W>;
  const auto k01 = L::set32(static_cast<int>(0xFFFB0001u));  // (1, -5)
  const auto k23 = L::set(20);
  const auto k45 = L::set32(static_cast<int>(0x0001FFFBu));  // (-5, 1)
  const auto p01 = high ? L::pairs_hi(t[0], t[1]) : L::pairs_lo(t[0], t[1]);
  const auto p23 = high ? L::pairs_hi(t[2], t[3]) : L::pairs_lo(t[2], t[3]);
  const auto p45 = high ? L::pairs_hi(t[4], t[5]) : L::pairs_lo(t[4], t[5]);
  const auto sum = L::add32(L::add32(L::madd(p01, k01), L::madd(p23, k23)), L::add32(L::madd(p45, k45), L::set32(512)));
  return L::srai32(sum, 10);
}

// The centre half samples from six rows of unrounded horizontal sums t[0..5].
template <int W>
inline __m128i centre_samples(const typename Lanes<W>::V* t) {
  using L = Lanes<W>;
  return L::bytes(L::packs32(centre_half<W, false>(t), centre_half<W, true>(t)));
}

// The h rows of W half-grid values at half offset (hr, hc), as the plain
// form's half_grid_rows gives them.
template <int W>
void half_grid_rows_wide(const byte* s, std::ptrdiff_t stride, int hr, int hc, int h, __m128i* rows) {
  using L = Lanes<W>;
  const byte* base = s + (hr >> 1) * stride + (hc >> 1);
  const bool vertical = hr & 1;
  const bool horizontal = hc & 1;
  if (vertical && horizontal) {
    typename L::V sums[16 + 5];
    for (int t = 0; t < h + 5; ++t) sums[t] = six_tap<W>(base + (t - 2) * stride, 1);
    for (int j = 0; j < h; ++j) rows[j] = centre_samples<W>(sums + j);
    return;
  }
  for (int j = 0; j < h; ++j) {
    const byte* row = base + j * stride;
    if (horizontal)
      rows[j] = half_samples<W>(six_tap<W>(row, 1));
    else if (vertical)
      rows[j] = half_samples<W>(six_tap<W>(row, stride));
    else
      rows[j] = L::load_bytes(row);
  }
}

// The 8 samples from p, widened to 16 bits.
inline __m128i load8(const byte* p) { return _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))); }

// The 4 samples from p, widened to 16 bits.
inline __m128i load4(const byte* p) {
  int four;
  std::memcpy(&four, p, 4);
  return _mm_cvtepu8_epi16(_mm_cvtsi32_si128(four));
}

template <int side>
inline __m128i load_row(const byte* p) {
  if constexpr (side == 8)
    return load8(p);
  else
    return load4(p);
}

// (a + b) >> 1 per byte: the rounded-up mean less the dropped half.
inline __m128i mean_down(__m128i a, __m128i b) {
  return _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
}

// The quarter-sample block W samples wide.
template <int W>
void quarter_pel_rows(const byte* s, std::ptrdiff_t stride, int dx, int dy, int h, byte* out) {
  using L = Lanes<W>;
  const QuarterPelRule& rule = QuarterPelRuleTable[dy][dx];
  if (rule.corners) {
    // (a + b + c + d + 2) >> 2 of the four full samples around each cell.
    for (int j = 0; j < h; ++j) {
      const byte* r0 = s + j * stride;
      const byte* r1 = r0 + stride;
      const auto sum = L::add(L::add(L::load(r0), L::load(r0 + 1)), L::add(L::load(r1), L::load(r1 + 1)));
      L::store_bytes(out + j * 16, L::bytes(L::srli(L::add(sum, L::set(2)), 2)));
    }
    return;
  }
  __m128i a[16];
  half_grid_rows_wide<W>(s, stride, rule.a_row, rule.a_col, h, a);
  if (rule.a_row != rule.b_row || rule.a_col != rule.b_col) {
    __m128i b[16];
    half_grid_rows_wide<W>(s, stride, rule.b_row, rule.b_col, h, b);
    for (int j = 0; j < h; ++j) a[j] = mean_down(a[j], b[j]);
  }
  for (int j = 0; j < h; ++j) L::store_bytes(out + j * 16, a[j]);
}

}  // namespace

void quarter_pel_block_avx2(const byte* s, std::ptrdiff_t stride, int dx, int dy, int w, int h, byte* out) {
  if (w == 16) return quarter_pel_rows<16>(s, stride, dx, dy, h, out);
  if (w == 8) return quarter_pel_rows<8>(s, stride, dx, dy, h, out);
  interpolation_kernels_scalar().quarter_pel_block(s, stride, dx, dy, w, h, out);
}

namespace {

// Rows of a chroma block 8 or 4 wide in 16-bit lanes (those 4 wide in the
// low half, reading 4 samples at a time: their window is 5 wide). Every
// weighted sum is below 255 d * d + d * d / 2 <= 65408, so the sums wrap
// nowhere when taken as unsigned.
template <int side>
void chroma_rows(const byte* s, std::ptrdiff_t stride, int fx, int fy, int log2_d, byte* out) {
  const int d = 1 << log2_d;
  const __m128i w00 = _mm_set1_epi16(static_cast<short>((d - fx) * (d - fy)));
  const __m128i w01 = _mm_set1_epi16(static_cast<short>(fx * (d - fy)));
  const __m128i w10 = _mm_set1_epi16(static_cast<short>((d - fx) * fy));
  const __m128i w11 = _mm_set1_epi16(static_cast<short>(fx * fy));
  const __m128i round = _mm_set1_epi16(static_cast<short>(d * d / 2));
  const __m128i shift = _mm_cvtsi32_si128(2 * log2_d);
  __m128i a = load_row<side>(s), b = load_row<side>(s + 1);
  for (int j = 0; j < side; ++j) {
    const byte* next = s + (j + 1) * stride;
    const __m128i c = load_row<side>(next), e = load_row<side>(next + 1);
    const __m128i sum = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(a, w00), _mm_mullo_epi16(b, w01)),
                                      _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(c, w10), _mm_mullo_epi16(e, w11)), round));
    const __m128i v = _mm_packus_epi16(_mm_srl_epi16(sum, shift), _mm_setzero_si128());
    if (side == 8) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + j * 16), v);
    } else {
      const int four = _mm_cvtsi128_si32(v);
      std::memcpy(out + j * 16, &four, 4);
    }
    a = c;
    b = e;
  }
}

}  // namespace

void chroma_block_avx2(const byte* s, std::ptrdiff_t stride, int fx, int fy, int log2_d, int side, byte* out) {
  if (side == 8) return chroma_rows<8>(s, stride, fx, fy, log2_d, out);
  if (side == 4) return chroma_rows<4>(s, stride, fx, fy, log2_d, out);
  interpolation_kernels_scalar().chroma_block(s, stride, fx, fy, log2_d, side, out);
}

namespace {

// Transposes 16 rows of 16 bytes in place: afterwards r[i] holds column i.
// Four rounds of interleaving, of bytes, pairs, quads and halves.
void transpose16x16(__m128i r[16]) {
  __m128i t[16];
  for (int k = 0; k < 8; ++k) {
    t[k] = _mm_unpacklo_epi8(r[2 * k], r[2 * k + 1]);      // rows 2k, 2k+1 of columns 0..7
    t[k + 8] = _mm_unpackhi_epi8(r[2 * k], r[2 * k + 1]);  // of columns 8..15
  }
  // Each t[k] holds pairs for 8 columns; t[k] and t[k + 1] hold rows 4m..4m+3.
  __m128i u[16];
  for (int half = 0; half < 2; ++half)
    for (int m = 0; m < 4; ++m) {
      const __m128i a = t[8 * half + 2 * m], b = t[8 * half + 2 * m + 1];
      u[8 * half + m] = _mm_unpacklo_epi16(a, b);      // rows 4m..4m+3 of columns 8 half + 0..3
      u[8 * half + m + 4] = _mm_unpackhi_epi16(a, b);  // of columns 8 half + 4..7
    }
  // u[8 half + 4 q + m]: rows 4m..4m+3 of the four columns 8 half + 4 q + 0..3.
  __m128i v[16];
  for (int g = 0; g < 4; ++g) {
    const __m128i* q = u + 4 * g;  // one group of four columns, rows by quads
    v[4 * g + 0] = _mm_unpacklo_epi32(q[0], q[1]);  // rows 0..7 of columns 4g, 4g+1
    v[4 * g + 1] = _mm_unpackhi_epi32(q[0], q[1]);  // rows 0..7 of columns 4g+2, 4g+3
    v[4 * g + 2] = _mm_unpacklo_epi32(q[2], q[3]);  // rows 8..15 of columns 4g, 4g+1
    v[4 * g + 3] = _mm_unpackhi_epi32(q[2], q[3]);  // rows 8..15 of columns 4g+2, 4g+3
  }
  for (int g = 0; g < 4; ++g) {
    r[4 * g + 0] = _mm_unpacklo_epi64(v[4 * g + 0], v[4 * g + 2]);
    r[4 * g + 1] = _mm_unpackhi_epi64(v[4 * g + 0], v[4 * g + 2]);
    r[4 * g + 2] = _mm_unpacklo_epi64(v[4 * g + 1], v[4 * g + 3]);
    r[4 * g + 3] = _mm_unpackhi_epi64(v[4 * g + 1], v[4 * g + 3]);
  }
}

}  // namespace

void block_to_columns_avx2(const byte* block, int w, int h, MacroblockBlock& out, int ox, int oy) {
  __m128i r[16];
  for (int j = 0; j < 16; ++j)
    r[j] = j < h ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + j * 16)) : _mm_setzero_si128();
  transpose16x16(r);
  for (int i = 0; i < w; ++i) {
    int* column = out[ox + i] + oy;
    if (h >= 8) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(column), _mm256_cvtepu8_epi32(r[i]));
      if (h == 16)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(column + 8), _mm256_cvtepu8_epi32(_mm_srli_si128(r[i], 8)));
    } else {
      int values[16];
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(values), _mm256_cvtepu8_epi32(r[i]));
      for (int j = 0; j < h; ++j) column[j] = values[j];
    }
  }
}

// ---- the upsampling of quarter-sample references ----------------------------

namespace {

inline __m256i load8i(const int* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

// The vertical six-tap of eight columns: 20 (r2 + r3) - 5 (r1 + r4) + r0 + r5.
inline __m256i six_tap8(const int* const r[6], int x) {
  const __m256i inner = _mm256_add_epi32(load8i(r[2] + x), load8i(r[3] + x));
  const __m256i outer = _mm256_add_epi32(load8i(r[1] + x), load8i(r[4] + x));
  const __m256i ends = _mm256_add_epi32(load8i(r[0] + x), load8i(r[5] + x));
  return _mm256_add_epi32(_mm256_sub_epi32(_mm256_mullo_epi32(inner, _mm256_set1_epi32(20)),
                                           _mm256_mullo_epi32(outer, _mm256_set1_epi32(5))),
                          ends);
}

// half_sample and centre_half_sample of eight sums before their clipping.
inline __m256i half8(__m256i sum) { return _mm256_srai_epi32(_mm256_add_epi32(sum, _mm256_set1_epi32(16)), 5); }
inline __m256i centre8(__m256i sum) { return _mm256_srai_epi32(_mm256_add_epi32(sum, _mm256_set1_epi32(512)), 10); }

// Sixteen ints, clipped to 0..255, as sixteen bytes: the signed saturation
// to 16 bits keeps every order, the unsigned one to 8 bits clips.
inline __m128i clip_bytes16(__m256i lo, __m256i hi) {
  const __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(lo, hi), 0xD8);
  const __m128i w0 = _mm256_castsi256_si128(words);
  const __m128i w1 = _mm256_extracti128_si256(words, 1);
  return _mm_packus_epi16(w0, w1);
}

inline void store16(byte* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
inline __m128i load16b(const byte* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// (a + b) >> 1 of bytes: the rounding average less the bit it rounds up.
inline __m128i mean2_bytes(__m128i a, __m128i b) {
  return _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
}

// (a + b + c + d + 2) >> 2 of bytes, in 16-bit lanes.
inline __m128i mean4_bytes(__m128i a, __m128i b, __m128i c, __m128i d) {
  const __m256i sum = _mm256_add_epi16(_mm256_add_epi16(_mm256_cvtepu8_epi16(a), _mm256_cvtepu8_epi16(b)),
                                       _mm256_add_epi16(_mm256_cvtepu8_epi16(c), _mm256_cvtepu8_epi16(d)));
  const __m256i m = _mm256_srli_epi16(_mm256_add_epi16(sum, _mm256_set1_epi16(2)), 2);
  return _mm_packus_epi16(_mm256_castsi256_si128(m), _mm256_extracti128_si256(m, 1));
}

}  // namespace

// Sixteen cells at a time, the last ones by the plain form.
void half_grid_row_avx2(const int* const f[6], const int* const s[6], int count, byte* g, byte* b, byte* h, byte* j) {
  int x = 0;
  for (; x + 16 <= count; x += 16) {
    store16(g + x, clip_bytes16(load8i(f[2] + x), load8i(f[2] + x + 8)));
    store16(b + x, clip_bytes16(half8(load8i(s[2] + x)), half8(load8i(s[2] + x + 8))));
    store16(h + x, clip_bytes16(half8(six_tap8(f, x)), half8(six_tap8(f, x + 8))));
    store16(j + x, clip_bytes16(centre8(six_tap8(s, x)), centre8(six_tap8(s, x + 8))));
  }
  if (x < count) {
    const int* fr[6];
    const int* sr[6];
    for (int t = 0; t < 6; ++t) {
      fr[t] = f[t] + x;
      sr[t] = s[t] + x;
    }
    interpolation_kernels_scalar().half_grid_row(fr, sr, count - x, g + x, b + x, h + x, j + x);
  }
}

// Sixteen cells (64 samples) at a time, the last ones by the plain form.
void quarter_cell_row_avx2(const byte* const a[4], const byte* const b[4], bool corner, const byte* g, const byte* ng,
                           int count, byte* out) {
  int x = 0;
  for (; x + 16 <= count; x += 16) {
    const __m128i p0 = mean2_bytes(load16b(a[0] + x), load16b(b[0] + x));
    const __m128i p1 = mean2_bytes(load16b(a[1] + x), load16b(b[1] + x));
    const __m128i p2 = mean2_bytes(load16b(a[2] + x), load16b(b[2] + x));
    const __m128i p3 = corner ? mean4_bytes(load16b(g + x), load16b(g + x + 1), load16b(ng + x), load16b(ng + x + 1))
                              : mean2_bytes(load16b(a[3] + x), load16b(b[3] + x));
    const __m128i lo01 = _mm_unpacklo_epi8(p0, p1), hi01 = _mm_unpackhi_epi8(p0, p1);
    const __m128i lo23 = _mm_unpacklo_epi8(p2, p3), hi23 = _mm_unpackhi_epi8(p2, p3);
    store16(out + 4 * x, _mm_unpacklo_epi16(lo01, lo23));
    store16(out + 4 * x + 16, _mm_unpackhi_epi16(lo01, lo23));
    store16(out + 4 * x + 32, _mm_unpacklo_epi16(hi01, hi23));
    store16(out + 4 * x + 48, _mm_unpackhi_epi16(hi01, hi23));
  }
  if (x < count) {
    const byte* ar[4];
    const byte* br[4];
    for (int k = 0; k < 4; ++k) {
      ar[k] = a[k] + x;
      br[k] = b[k] + x;
    }
    interpolation_kernels_scalar().quarter_cell_row(ar, br, corner, g + x, ng + x, count - x, out + 4 * x);
  }
}

#pragma GCC pop_options

}  // namespace h26l
