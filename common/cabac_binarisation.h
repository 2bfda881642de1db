// The CABAC binarisation and context selection of every macroblock element,
// written once for the encoder's writers and the decoder's readers.
//
// Each function takes a bin coder with
//   int bin(int b, BinContext& ctx)   one bin with its context
//   void run_too_long()               a bin string reached kMaxBinRun
// The encoder's coder codes b (0 or 1) and returns it; the decoder's coder
// ignores b and returns the bin it decodes. Given the element's value, a
// function below therefore codes its bins in the encoder; in the decoder,
// where the value passed means nothing, it returns the value its bins carry.
// Every choice of a later bin or context follows the bins already coded,
// never the value itself, so that both programs code the same bins with the
// same contexts in the same order.
//
// The context selections read the current and the neighbouring macroblock
// records of either program: both records name the fields used here alike
// (mb_type, ref_no, delta_qp, cbp, mvd and the neighbour links, null for an
// unavailable neighbour).
#pragma once

#include <cstdlib>

#include "common/cabac_context.h"

namespace h26l {

// Longest run of equal bins a unary string may hold: far above every value
// the encoder codes, so that a damaged stream cannot make the decoder spin.
inline constexpr int kMaxBinRun = 1 << 16;

// Picture kinds of the macroblock-type binarisation.
enum class MbTypeKind { kIntra, kInter, kB };

// ---- Bin strings ----

// n 1-bins and a 0-bin; the first bin with ctx[0], the later ones with
// ctx[offset].
template <class Coder>
int unary_bins(Coder& coder, int n, BinContext* ctx, int offset) {
  int k = 0;
  while (coder.bin(k < n, ctx[k == 0 ? 0 : offset])) {
    if (++k == kMaxBinRun) {
      coder.run_too_long();
      break;
    }
  }
  return k;
}

// As unary_bins without the 0-bin once max 1-bins are coded.
template <class Coder>
int truncated_unary(Coder& coder, int n, BinContext* ctx, int offset, int max) {
  int k = 0;
  while (k < max && coder.bin(k < n, ctx[k == 0 ? 0 : offset])) ++k;
  return k;
}

// n 1-bins and a 0-bin, the bin at position p with ctx[min(p, last)].
template <class Coder>
int positional_unary(Coder& coder, int n, BinContext* ctx, int last) {
  int k = 0;
  while (coder.bin(k < n, ctx[k < last ? k : last])) {
    if (++k == kMaxBinRun) {
      coder.run_too_long();
      break;
    }
  }
  return k;
}

template <class Coder>
int level_bins(Coder& coder, int n, BinContext* ctx) {
  return positional_unary(coder, n, ctx, 2);
}

template <class Coder>
int mvd_bins(Coder& coder, int n, BinContext* ctx) {
  return positional_unary(coder, n, ctx, 3);
}

// ---- Context selection from the neighbours ----

template <class Mb>
const Mb* upper_of(const Mb& mb) {
  return mb.neighbours[0][1];
}
template <class Mb>
const Mb* left_of(const Mb& mb) {
  return mb.neighbours[1][0];
}

// Number of available neighbours (upper, left) whose type is not 0.
template <class Mb>
int mb_type_context(const Mb& mb) {
  const Mb* up = upper_of(mb);
  const Mb* left = left_of(mb);
  return (up && up->mb_type != 0 ? 1 : 0) + (left && left->mb_type != 0 ? 1 : 0);
}

// Left neighbour with a reference other than 0 counts 1, the upper one 2.
template <class Mb>
int ref_no_context(const Mb& mb) {
  const Mb* up = upper_of(mb);
  const Mb* left = left_of(mb);
  return (left && left->ref_no != 0 ? 1 : 0) + (up && up->ref_no != 0 ? 2 : 0);
}

template <class Mb>
int delta_qp_context(const Mb& mb) {
  const Mb* left = left_of(mb);
  return left && left->delta_qp != 0 ? 1 : 0;
}

// Context of the first bin of a vector difference of component k (0 x,
// 1 y) in direction `direction`, for the block at row, col (4x4 units) of a
// block size of w4 x h4 4x4 blocks: from the differences of the blocks above
// and to the left, 0 where the neighbour macroblock is unavailable.
template <class Mb>
int mvd_context(const Mb& mb, int direction, int row, int col, int w4, int h4, int k) {
  const Mb* up = upper_of(mb);
  const Mb* left = left_of(mb);
  const int upper = row > 0 ? std::abs(mb.mvd[direction][row - h4][col][k])
                            : (up ? std::abs(up->mvd[direction][3][col][k]) : 0);
  const int left_value = col > 0 ? std::abs(mb.mvd[direction][row][col - w4][k])
                                 : (left ? std::abs(left->mvd[direction][row][3][k]) : 0);
  const int sum = upper + left_value;
  return sum < 3 ? 5 * k : (sum > 32 ? 5 * k + 3 : 5 * k + 2);
}

// The coded block pattern of a neighbour, -1 when it is unavailable.
template <class Mb>
int neighbour_cbp(const Mb* neighbour) {
  return neighbour ? neighbour->cbp : -1;
}

// ---- Element binarisations ----

namespace cabac_detail {

// The 24 intra 16x16 types as d = 0..23: d / 12, then the chroma pattern
// (d % 12) / 4 as 0, 10 or 11, then the two bits of d % 4.
template <class Coder>
int intra16x16_bins(Coder& coder, int d, BinContext& high, BinContext& chroma1, BinContext& chroma2,
                    BinContext& mode1, BinContext& mode2) {
  const int h = coder.bin(d / 12 != 0, high);
  int chroma = 0;
  if (coder.bin((d % 12) / 4 > 0, chroma1)) chroma = 1 + coder.bin((d % 12) / 4 > 1, chroma2);
  const int m1 = coder.bin((d % 4) / 2, mode1);
  const int m0 = coder.bin(d % 2, mode2);
  return 12 * h + 4 * chroma + 2 * m1 + m0;
}

inline int floor_log2(int w) {
  int l = 0;
  while (w > 1) {
    w >>= 1;
    ++l;
  }
  return l;
}

}  // namespace cabac_detail

// The macroblock type v with first-bin context a (mb_type_context). I
// pictures: 0, or a 1-bin and the intra 16x16 type. P and B pictures: v + 1
// as a prefix of its bit length and a suffix; the escape code 9 (P) or 17 (B)
// is followed by the intra 16x16 type. Returns the type; -1 when the decoded
// bins carry none (a P or B code beyond the escape).
template <class Coder>
int mb_type_bins(Coder& coder, MotionContextSet& set, MbTypeKind kind, int v, int a) {
  if (kind == MbTypeKind::kIntra) {
    BinContext* c = set.mb_type_contexts[0];
    if (!coder.bin(v != 0, c[a])) return 0;
    return 1 + cabac_detail::intra16x16_bins(coder, v - 1, c[4], c[5], c[6], c[7], c[8]);
  }
  BinContext* c = set.mb_type_contexts[1];
  const int escape = kind == MbTypeKind::kB ? 17 : 9;
  const int max_log = kind == MbTypeKind::kB ? 4 : 3;
  const int coded = v < escape ? v : escape;  // the encoder's code before the escape
  const int w_coded = coded + 1;
  const int l_coded = cabac_detail::floor_log2(w_coded);
  // Prefix: L as a 1-bin (L > 0) and L - 1 further 1-bins, ended by a 0-bin
  // below the longest prefix.
  if (!coder.bin(l_coded > 0, c[a])) return 0;
  const int l = 1 + truncated_unary(coder, l_coded - 1, &c[4], 1, max_log - 1);
  // Suffix: w - 2^L in L bits, most significant first; in two bits after
  // the longest prefix, whose w are 2^L .. 2^L + 2 only.
  const int suffix_bits = l == max_log ? 2 : l;
  int suffix = 0;
  for (int i = suffix_bits - 1; i >= 0; --i) suffix = 2 * suffix + coder.bin((w_coded >> i) & 1, c[6]);
  int type = (1 << l) + suffix - 1;
  if (type > escape) return -1;
  if (type == escape) type += cabac_detail::intra16x16_bins(coder, v - escape, c[7], c[8], c[8], c[9], c[9]);
  return type;
}

// A pair of intra 4x4 mode ranks (0..5 each). The previous rank, which
// selects the contexts, is kept across elements and returns to 0 at every
// even element of the run (elements come eight per intra 4x4 macroblock).
struct IntraModeMemory {
  int counter = 0;   // elements coded so far, modulo 8
  int previous = 0;  // rank coded last
};

struct RankPair {
  int first;
  int second;
};

template <class Coder>
RankPair intra_modes_bins(Coder& coder, TextureContextSet& set, IntraModeMemory& memory, int first, int second) {
  if (memory.counter % 2 == 0) memory.previous = 0;
  const int a = truncated_unary(coder, first, set.ipr_contexts[memory.previous], 1, 5);
  const int b = truncated_unary(coder, second, set.ipr_contexts[a], 1, 5);
  memory.previous = b;
  memory.counter = (memory.counter + 1) % 8;
  return {a, b};
}

// Reference number r with first-bin context k (ref_no_context).
template <class Coder>
int ref_no_bins(Coder& coder, MotionContextSet& set, int r, int k) {
  if (!coder.bin(r != 0, set.ref_no_contexts[k])) return 0;
  return 1 + unary_bins(coder, r - 1, &set.ref_no_contexts[4], 1);
}

// Vector difference m of component k with first-bin context e (mvd_context).
template <class Coder>
int mvd_value_bins(Coder& coder, MotionContextSet& set, int m, int k, int e) {
  if (!coder.bin(m != 0, set.mv_res_contexts[0][e])) return 0;
  const int negative = coder.bin(m < 0, set.mv_res_contexts[1][5 * k + 4]);
  const int magnitude = 1 + mvd_bins(coder, std::abs(m) - 1, &set.mv_res_contexts[1][5 * k]);
  return negative ? -magnitude : magnitude;
}

// The block-size code 0..6 of a bidirectional B macroblock.
template <class Coder>
int blk_size_bins(Coder& coder, MotionContextSet& set, int v) {
  return truncated_unary(coder, v, &set.mb_type_contexts[1][4], 1, 6);
}

// Delta quantiser d with context k (delta_qp_context): d > 0 as the code
// 2d - 1, d <= 0 as -2d.
template <class Coder>
int delta_qp_bins(Coder& coder, MotionContextSet& set, int d, int k) {
  const int coded = d > 0 ? 2 * d - 1 : -2 * d;
  int n = 0;
  if (coder.bin(coded != 0, set.delta_qp_contexts[k])) n = 1 + unary_bins(coder, coded - 1, &set.delta_qp_contexts[2], 1);
  return n % 2 == 1 ? (n + 1) / 2 : -(n / 2);
}

// Coded block pattern c (0..47) with the context rows of its group (intra
// 4x4 or other) and the patterns of the upper and left neighbours (-1 =
// unavailable).
template <class Coder>
int cbp_bins(Coder& coder, BinContext (&ctx)[3][4], int c, int up_cbp, int left_cbp) {
  int cbp = 0;
  for (int b = 0; b < 4; ++b) {
    // 1 when the 8x8 block above (to the left) has no coefficients.
    const int u = b >= 2 ? !((cbp >> (b - 2)) & 1) : (up_cbp >= 0 && !((up_cbp >> (b + 2)) & 1));
    const int l = (b & 1) ? !((cbp >> (b - 1)) & 1) : (left_cbp >= 0 && !((left_cbp >> (b + 1)) & 1));
    cbp |= coder.bin((c >> b) & 1, ctx[0][2 * u + l]) << b;
  }
  const int u_chroma = up_cbp > 15;
  const int l_chroma = left_cbp > 15;
  if (coder.bin(c > 15, ctx[1][2 * u_chroma + l_chroma])) {
    cbp += 16;
    const int u_ac = up_cbp >= 32 && up_cbp <= 47;
    const int l_ac = left_cbp >= 32 && left_cbp <= 47;
    if (coder.bin(c >= 32 && c <= 47, ctx[2][2 * u_ac + l_ac])) cbp += 16;
  }
  return cbp;
}

struct LevelRunPair {
  int level;
  int run;
};

// A level/run pair of coefficient category g; a level of 0 ends the block's
// list and codes nothing more.
template <class Coder>
LevelRunPair level_run_bins(Coder& coder, TextureContextSet& set, int level, int run, int g) {
  BinContext* levels = set.level_context[g];
  const int magnitude = level_bins(coder, std::abs(level), levels);
  if (magnitude == 0) return {0, 0};
  const int negative = coder.bin(level < 0, levels[3]);
  BinContext* runs = set.run_context[g];
  int r;
  if (g == kCoeffLumaDoubleScan)
    r = truncated_unary(coder, run, runs, 1, 7);
  else if (g == kCoeffChromaDCInter || g == kCoeffChromaDCIntra)
    r = truncated_unary(coder, run, runs, 1, 3);
  else
    r = unary_bins(coder, run, runs, 1);
  return {negative ? -magnitude : magnitude, r};
}

}  // namespace h26l
