#include "common/deblock.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "common/kernels.h"

namespace h26l {

const int AlphaTable[32] = {128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 122, 96, 75, 59, 47, 37,
                            29,  23,  18,  15,  13,  11,  9,   8,   7,   6,   5,  4,  3,  3,  2,  2};

const int BetaTable[32] = {0, 0, 0, 0, 0, 0, 0, 0, 3,  3,  3,  4,  4,  4,  6,  6,
                           6, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};

const byte ClipTable[3][32] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 5, 5},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 4, 4, 5, 5, 5, 7, 8, 9},
};

namespace {

// Working copies: the macroblock with 4 samples of its neighbours to the left
// and above; the macroblock's first sample sits at (4, 4).
constexpr int kLumaWork = 20;
constexpr int kChromaWork = 12;
constexpr int kBefore = 4;

// Copies the macroblock (size x size samples at dst) and, where they exist,
// the 4 columns left of it and the 4 rows above it into the working copy.
template <int size>
void take_working_copy(const byte* mb, std::ptrdiff_t stride, bool has_left, bool has_upper, byte* work,
                       int work_stride) {
  const int first_row = has_upper ? -kBefore : 0;
  for (int y = first_row; y < size; ++y) {
    const byte* src = mb + y * stride;
    byte* out = work + (y + kBefore) * work_stride + kBefore;
    if (has_left)
      std::memcpy(out - kBefore, src - kBefore, size + kBefore);
    else
      std::memcpy(out, src, size);
  }
}

int clip3(int lo, int hi, int v) { return std::clamp(v, lo, hi); }

}  // namespace

int edge_strength(const DeblockMacroblock& mb, bool sp_picture, bool block_coded) {
  if (mb.intra_kind != 0 || sp_picture) return 2;
  return block_coded ? 1 : 0;
}

void filter_edge(byte* dst, std::ptrdiff_t dst_stride, const byte* work, std::ptrdiff_t work_stride, int dir,
                 bool luma, int qp, int strength_p, int strength_q, bool mb_edge, bool motion_step) {
  if (strength_p == 0 && strength_q == 0 && !motion_step) return;
  // The quantiser indexes the tables; keep a damaged stream's value in range.
  qp = std::clamp(qp, 0, 31);
  const int alpha = AlphaTable[qp];
  const int beta = BetaTable[qp];
  const int cp = ClipTable[strength_p][qp];
  const int cq = ClipTable[strength_q][qp];
  const bool strong_edge = mb_edge && (strength_p == 2 || strength_q == 2);

  // Steps across the edge and along it, in the working copy and the picture.
  const std::ptrdiff_t w_across = dir == 0 ? 1 : work_stride;
  const std::ptrdiff_t w_along = dir == 0 ? work_stride : 1;
  const std::ptrdiff_t d_across = dir == 0 ? 1 : dst_stride;
  const std::ptrdiff_t d_along = dir == 0 ? dst_stride : 1;

  const int lines = luma ? 4 : 2;
  for (int line = 0; line < lines; ++line) {
    const byte* w = work + line * w_along;
    byte* d = dst + line * d_along;
    auto p = [&](int k) -> int { return w[-(k + 1) * w_across]; };
    auto q = [&](int k) -> int { return w[k * w_across]; };
    auto put_p = [&](int k, int v) { d[-(k + 1) * d_across] = static_cast<byte>(v); };
    auto put_q = [&](int k, int v) { d[k * d_across] = static_cast<byte>(v); };

    const int p0 = p(0);
    const int q0 = q(0);
    const int d0 = q0 - p0;
    const int n = std::min(3, 4 - ((alpha * std::abs(d0)) >> 7));
    // Samples on each side, counted from the one at the edge, that stay
    // within beta of it.
    int lq = 1;
    while (lq < n && std::abs(q0 - q(lq)) <= beta) ++lq;
    int lp = 1;
    while (lp < n && std::abs(p0 - p(lp)) <= beta) ++lp;

    if (strong_edge && lp + lq == 6 && std::abs(d0) >= 2 && std::abs(d0) < (qp >> 2)) {
      const int p1 = p(1), p2 = p(2), p3 = p(3);
      const int q1 = q(1), q2 = q(2), q3 = q(3);
      const int np0 = (25 * (p2 + q1) + 26 * (p1 + p0 + q0) + 64) >> 7;
      const int np1 = (25 * (p3 + q0) + 26 * (np0 + p1 + p2) + 64) >> 7;
      const int nq0 = (25 * (p1 + q2) + 26 * (p0 + q0 + q1) + 64) >> 7;
      const int nq1 = (25 * (p0 + q3) + 26 * (nq0 + q1 + q2) + 64) >> 7;
      put_p(0, np0);
      put_p(1, np1);
      put_q(0, nq0);
      put_q(1, nq1);
      if (luma) {
        put_p(2, (25 * (np0 + p2) + 26 * (np1 + p2 + p3) + 64) >> 7);
        put_q(2, (25 * (nq0 + q2) + 26 * (nq1 + q2 + q3) + 64) >> 7);
      }
    } else if (lp > 1 && lq > 1) {
      const int p1 = p(1);
      const int q1 = q(1);
      const int c = (lp + lq + cp + cq) >> 1;
      // Arithmetic shift: rounds toward minus infinity for negative sums.
      const int delta = clip3(-c, c, (4 * d0 + (p1 - q1) + 4) >> 3);
      put_p(0, clip3(0, 255, p0 + delta));
      put_q(0, clip3(0, 255, q0 - delta));
      if (lp == 3) put_p(1, p1 + clip3(-cp, cp, (p(2) - 2 * p1 + p0) >> 1));
      if (lq == 3) put_q(1, q1 + clip3(-cq, cq, (q(2) - 2 * q1 + q0) >> 1));
    }
  }
}

namespace {

// Bit 4 by + bx: the 4x4 block (bx, by) and its neighbour across its left
// (dir 0) or upper (dir 1) edge move differently. Blocks across the
// picture's border are compared too (whatever the record holds there) and
// their bits left unused.
template <int dir>
int motion_steps(const DeblockInput& in) {
  int mask = 0;
  for (int by = 0; by < 4; ++by) {
    for (int bx = 0; bx < 4; ++bx) {
      int step;
      if (in.b_picture) {
        step = edge_has_motion_step(in, dir, by, bx);
      } else {
        const DeblockBlockMotion& cur = in.motion[1 + by][1 + bx];
        const DeblockBlockMotion& other = dir == 0 ? in.motion[1 + by][bx] : in.motion[by][1 + bx];
        step = differ_by_step(cur.mv, other.mv) || cur.ref != other.ref ? 1 : 0;
      }
      mask |= step << (4 * by + bx);
    }
  }
  return mask;
}

// The coded bits of the blocks across the left (dir 0) or upper (dir 1)
// edges of a 4x4 grid of bits (4 y + x), `inner` the grid's own bits and
// `outer` those of the neighbouring grid on that side, each bit in the
// position of the block it lies next to.
template <int dir>
int across_bits(int inner, int outer) {
  if (dir == 0) return ((inner << 1) & 0xEEEE) | ((outer >> 3) & 0x1111);
  return ((inner << 4) & 0xFFF0) | ((outer >> 12) & 0x000F);
}

// The same for a 2x2 grid of bits (2 y + x).
template <int dir>
int across_bits_2x2(int inner, int outer) {
  if (dir == 0) return ((inner << 1) & 0xA) | ((outer >> 1) & 0x5);
  return ((inner << 2) & 0xC) | ((outer >> 2) & 0x3);
}

// The segments of the edges of one direction: luma [edge][segment], chroma
// [edge 0 or 2][U, V][segment]; edge e is the left edge of block column e
// (dir 0) or the top edge of block row e (dir 1), segment k lies in block
// row (column) k. Returns whether any segment is to be filtered.
template <int dir>
bool edge_segments(const DeblockInput& in, bool chroma, EdgeSegment luma[4][4], EdgeSegment chroma_segments[2][2][4],
                   bool edge_on[4]) {
  const DeblockMacroblock& cur = in.current;
  const bool has_other = dir == 0 ? in.blk_col > 0 : in.blk_row > 0;
  const DeblockMacroblock& neighbour = dir == 0 ? in.left : in.upper;
  // A side of strength 2 whatever its block's bits.
  const bool cur_two = cur.intra_kind != 0 || in.sp_picture;
  const bool other_two = has_other && (neighbour.intra_kind != 0 || in.sp_picture);
  const int outer = has_other ? neighbour.coded_blocks : 0;
  const int steps = motion_steps<dir>(in);
  const int cur_luma = cur.coded_blocks & 0xFFFF;
  const int across_luma = across_bits<dir>(cur_luma, outer);
  int any = 0;
  for (int e = 0; e < 4; ++e) {
    edge_on[e] = e > 0 || has_other;
    if (!edge_on[e]) continue;
    const bool p_two = e > 0 ? cur_two : other_two;
    for (int k = 0; k < 4; ++k) {
      const int bit = dir == 0 ? 4 * k + e : 4 * e + k;
      EdgeSegment& seg = luma[e][k];
      seg.motion_step = (steps >> bit) & 1;
      seg.strength_p = p_two ? 2 : (across_luma >> bit) & 1;
      seg.strength_q = cur_two ? 2 : (cur_luma >> bit) & 1;
      any |= seg.strength_p | seg.strength_q | static_cast<int>(seg.motion_step);
    }
    if (!chroma || (e & 1)) continue;
    // The chroma edge at (2 bx, 2 by) on the 2x2 grid of chroma blocks; the
    // motion steps are those of the luma segments.
    for (int uv = 0; uv < 2; ++uv) {
      const int shift = 16 + 4 * uv;
      const int cur_c = (cur.coded_blocks >> shift) & 0xF;
      const int across_c = across_bits_2x2<dir>(cur_c, outer >> shift);
      for (int k = 0; k < 4; ++k) {
        const int j = dir == 0 ? 2 * (k / 2) + e / 2 : 2 * (e / 2) + k / 2;
        EdgeSegment& c = chroma_segments[e / 2][uv][k];
        c.motion_step = luma[e][k].motion_step;
        c.strength_p = p_two ? 2 : (across_c >> j) & 1;
        c.strength_q = cur_two ? 2 : (cur_c >> j) & 1;
        any |= c.strength_p | c.strength_q;
      }
    }
  }
  return any != 0;
}

// Coded-block bits of the blocks along a macroblock's right and bottom
// edges: luma, then the U and V blocks.
constexpr int kRightColumnBits = 0x8888 | (0xA << 16) | (0xA << 20);
constexpr int kBottomRowBits = 0xF000 | (0xC << 16) | (0xC << 20);

// A sufficient test that no segment of the macroblock has a strength or a
// motion step (most copied macroblocks): an inter macroblock of a P picture
// without levels, its neighbours inter without levels along the shared
// edges, and one vector and reference for all blocks involved.
bool nothing_to_filter(const DeblockInput& in, bool has_left, bool has_upper) {
  if (in.b_picture || in.sp_picture || in.current.intra_kind != 0 || (in.current.coded_blocks & 0xFFFFFF) != 0)
    return false;
  if (has_left && (in.left.intra_kind != 0 || (in.left.coded_blocks & kRightColumnBits) != 0)) return false;
  if (has_upper && (in.upper.intra_kind != 0 || (in.upper.coded_blocks & kBottomRowBits) != 0)) return false;
  const DeblockBlockMotion& first = in.motion[1][1];
  auto same = [&first](const DeblockBlockMotion& m) {
    return m.mv[0] == first.mv[0] && m.mv[1] == first.mv[1] && m.ref == first.ref;
  };
  for (int j = has_upper ? 0 : 1; j < 5; ++j)
    for (int i = has_left ? 0 : 1; i < 5; ++i)
      if ((i != 0 || j != 0) && !same(in.motion[j][i])) return false;
  return true;
}

}  // namespace

void deblock_mb(const DeblockInput& in, const DeblockPlanes& planes) {
  const int pel_x = 4 * in.blk_col;
  const int pel_y = 4 * in.blk_row;
  const bool has_left = in.blk_col > 0;
  const bool has_upper = in.blk_row > 0;
  if (nothing_to_filter(in, has_left, has_upper)) return;
  byte* luma = planes.luma + pel_y * planes.luma_stride + pel_x;
  const bool chroma = planes.u != nullptr;
  byte* chroma_mb[2] = {nullptr, nullptr};
  if (chroma) {
    const std::ptrdiff_t offset = (pel_y / 2) * planes.chroma_stride + pel_x / 2;
    chroma_mb[0] = planes.u + offset;
    chroma_mb[1] = planes.v + offset;
  }
  const int qp = in.current.qp;

  byte work[kLumaWork * kLumaWork];
  byte work_chroma[2][kChromaWork * kChromaWork];

  const auto filter = filter_kernels().filter_segments;
  for (int dir = 0; dir < 2; ++dir) {
    // The segments' strengths and motion steps first: when no edge is
    // filtered the direction is done.
    EdgeSegment luma_segments[4][4];
    EdgeSegment chroma_segments[2][2][4];
    bool edge_on[4];
    const bool any = dir == 0 ? edge_segments<0>(in, chroma, luma_segments, chroma_segments, edge_on)
                              : edge_segments<1>(in, chroma, luma_segments, chroma_segments, edge_on);
    if (!any) continue;

    // Taken anew for each direction: the horizontal edges see the result of
    // the vertical ones, and every edge of one direction sees the samples as
    // they were before that direction began.
    take_working_copy<16>(luma, planes.luma_stride, has_left, has_upper, work, kLumaWork);
    if (chroma) {
      for (int uv = 0; uv < 2; ++uv) {
        take_working_copy<8>(chroma_mb[uv], planes.chroma_stride, has_left, has_upper, work_chroma[uv], kChromaWork);
      }
    }

    // Edge by edge (an edge's writes can reach samples of the next one, which
    // then writes them again, as in raster order of the blocks).
    for (int e = 0; e < 4; ++e) {
      if (!edge_on[e]) continue;
      const bool mb_edge = e == 0;
      const int x = dir == 0 ? 4 * e : 0;
      const int y = dir == 0 ? 0 : 4 * e;
      filter(luma + y * planes.luma_stride + x, planes.luma_stride, work + (kBefore + y) * kLumaWork + kBefore + x,
             kLumaWork, dir, true, qp, luma_segments[e], mb_edge);
      if (!chroma || (e & 1)) continue;
      for (int uv = 0; uv < 2; ++uv) {
        filter(chroma_mb[uv] + (y / 2) * planes.chroma_stride + x / 2, planes.chroma_stride,
               work_chroma[uv] + (kBefore + y / 2) * kChromaWork + kBefore + x / 2, kChromaWork, dir, false, qp,
               chroma_segments[e / 2][uv], mb_edge);
      }
    }
  }
}

}  // namespace h26l
