// The in-loop deblocking filter of one macroblock, shared by both programs.
//
// Each program keeps the facts the filter needs in its own records; its thin
// adapter copies them into a DeblockInput for the macroblock about to be
// filtered (the macroblock itself and the blocks across its left and upper
// edges) and calls deblock_mb right after the macroblock is reconstructed.
#pragma once

#include <cstddef>

#include "common/memory.h"

namespace h26l {

// Indexed by the quantiser of the current macroblock, 0..31 (also for chroma).
extern const int AlphaTable[32];
extern const int BetaTable[32];
// [strength 0..2][quantiser 0..31]
extern const byte ClipTable[3][32];

// What the filter needs to know about one macroblock.
struct DeblockMacroblock {
  int intra_kind = 0;    // 0 inter (skipped and every B class included), 1 intra 4x4, 2 intra 16x16
  int qp = 0;            // the quantiser the macroblock was coded with, after its delta quantiser;
                         // the current macroblock's serves all its edges, luma and chroma
  int coded_blocks = 0;  // bit 4y+x: luma 4x4 block (x, y) has levels; bits 16-19 U, 20-23 V blocks 2y+x
};

// The vectors of one 4x4 block, as stored (quarter or eighth samples; the
// motion-step rule compares them in those units whatever the resolution).
struct DeblockBlockMotion {
  int mv[2] = {0, 0};  // I, P and SP pictures: the block's vector (x, y)
  int ref = 0;         // I, P and SP pictures: its reference index, -1 intra
  // B pictures: forward, backward and the two direct-mode vectors (x, y).
  int fwd[2] = {0, 0};
  int bwd[2] = {0, 0};
  int direct_fwd[2] = {0, 0};
  int direct_bwd[2] = {0, 0};
};

struct DeblockInput {
  bool sp_picture = false;      // every edge then has strength 2 on both sides
  bool b_picture = false;       // vectors compared as forward/backward pairs, references not
  bool current_direct = false;  // B pictures: the current macroblock is direct, so the
                                // direct vectors of both blocks of an edge are compared
  int blk_row = 0;              // 4x4-block row and column of the macroblock in the picture
  int blk_col = 0;
  DeblockMacroblock current;
  DeblockMacroblock left;   // read only when blk_col > 0 (whatever its slice)
  DeblockMacroblock upper;  // read only when blk_row > 0 (whatever its slice)
  // The macroblock's 4x4 block (bx, by) at [1 + by][1 + bx]; column 0 holds
  // the right block column of the left macroblock, row 0 the bottom block
  // row of the upper macroblock ([0][0] is not used).
  DeblockBlockMotion motion[5][5];
};

// Fills the neighbourhood of a DeblockInput whose picture flags and blk_row,
// blk_col are set: `current`, `left` and `upper` from facts_of(macroblock
// number) for the macroblock mb_nr and those across its left and upper
// edges (whatever their slice; none beyond the picture's left and top
// border), and `motion` from motion_of(4x4 column, 4x4 row, block) for the
// macroblock's blocks and the blocks across its edges.
template <class FactsOf, class MotionOf>
void fill_deblock_neighbourhood(DeblockInput& in, int mb_nr, int mbs_per_row, const FactsOf& facts_of,
                                const MotionOf& motion_of) {
  const bool has_left = in.blk_col > 0;
  const bool has_upper = in.blk_row > 0;
  in.current = facts_of(mb_nr);
  if (has_left) in.left = facts_of(mb_nr - 1);
  if (has_upper) in.upper = facts_of(mb_nr - mbs_per_row);
  for (int j = 0; j < 5; ++j) {
    for (int i = 0; i < 5; ++i) {
      if ((i == 0 && j == 0) || (i == 0 && !has_left) || (j == 0 && !has_upper)) continue;
      motion_of(in.blk_col + i - 1, in.blk_row + j - 1, in.motion[j][i]);
    }
  }
}

// The picture being filtered. A null u filters the luma only.
struct DeblockPlanes {
  byte* luma = nullptr;
  std::ptrdiff_t luma_stride = 0;
  byte* u = nullptr;
  byte* v = nullptr;
  std::ptrdiff_t chroma_stride = 0;
};

// Filters the macroblock's vertical edges, then its horizontal edges, luma and
// chroma, in place; edges on the picture's left and top border are left.
void deblock_mb(const DeblockInput& in, const DeblockPlanes& planes);

// Whether two vectors differ by 4 or more in a component. Vectors come from
// the bitstream unchecked: compared without overflow.
inline bool differ_by_step(const int a[2], const int b[2]) {
  auto far = [](int u, int v) {
    const long long d = static_cast<long long>(u) - v;
    return d >= 4 || d <= -4;
  };
  return far(a[0], b[0]) || far(a[1], b[1]);
}

// 1 when the 4x4 block (bx, by) of the macroblock and its neighbour across its
// left (dir 0) or upper (dir 1) edge move differently, else 0. Inline: the
// filter asks it for every segment of every edge.
inline int edge_has_motion_step(const DeblockInput& in, int dir, int by, int bx) {
  const DeblockBlockMotion& cur = in.motion[1 + by][1 + bx];
  const DeblockBlockMotion& other = dir == 0 ? in.motion[1 + by][bx] : in.motion[by][1 + bx];
  if (in.b_picture) {
    if (in.current_direct) {
      return differ_by_step(cur.direct_fwd, other.direct_fwd) || differ_by_step(cur.direct_bwd, other.direct_bwd);
    }
    return differ_by_step(cur.fwd, other.fwd) || differ_by_step(cur.bwd, other.bwd);
  }
  return differ_by_step(cur.mv, other.mv) || cur.ref != other.ref;
}

// Strength of one side of an edge: 2 for an intra macroblock or in an SP
// picture, else 1 when the side's block has levels, else 0.
int edge_strength(const DeblockMacroblock& mb, bool sp_picture, bool block_coded);

// Filters one segment of an edge (4 lines of luma or 2 of chroma). dst and
// work point at q0 of the first line, the first sample right of (dir 0) or
// below (dir 1) the edge, in the picture and in the working copy; every input
// comes from the working copy, every change goes to the picture. mb_edge tells
// that the other side lies in another macroblock.
void filter_edge(byte* dst, std::ptrdiff_t dst_stride, const byte* work, std::ptrdiff_t work_stride, int dir,
                 bool luma, int qp, int strength_p, int strength_q, bool mb_edge, bool motion_step);

}  // namespace h26l
