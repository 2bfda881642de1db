#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <vector>

#include "common/deblock.h"

using namespace h26l;

namespace {

// One segment of a vertical luma edge: four equal lines p3 p2 p1 p0 | q0 q1 q2 q3.
struct Segment {
  int p[4];  // p3, p2, p1, p0
  int q[4];  // q0, q1, q2, q3
};

std::vector<int> filter_segment(const Segment& s, int qp, int strength_p, int strength_q, bool mb_edge, bool mstep,
                                bool luma = true) {
  byte buf[4][8];
  for (auto& line : buf)
    for (int k = 0; k < 4; ++k) {
      line[k] = static_cast<byte>(s.p[k]);
      line[4 + k] = static_cast<byte>(s.q[k]);
    }
  byte work[4][8];
  std::copy(&buf[0][0], &buf[0][0] + 32, &work[0][0]);
  filter_edge(&buf[0][4], 8, &work[0][4], 8, 0, luma, qp, strength_p, strength_q, mb_edge, mstep);
  const int lines = luma ? 4 : 2;
  for (int l = 1; l < lines; ++l)
    for (int k = 0; k < 8; ++k) EXPECT_EQ(buf[l][k], buf[0][k]) << "line " << l;
  return std::vector<int>(buf[0], buf[0] + 8);
}

// A picture with chroma, filled with one value.
struct Frame {
  int w, h;
  Array2D<byte> y, u, v;
  Frame(int width, int height, int value) : w(width), h(height) {
    get_mem2D(y, h, w);
    get_mem2D(u, h / 2, w / 2);
    get_mem2D(v, h / 2, w / 2);
    y.fill(static_cast<byte>(value));
    u.fill(static_cast<byte>(value));
    v.fill(static_cast<byte>(value));
  }
  // Sets luma and chroma of the macroblock at 4x4 block (row, col).
  void fill_mb(int blk_row, int blk_col, int value) {
    for (int r = 0; r < 16; ++r)
      for (int c = 0; c < 16; ++c) y[4 * blk_row + r][4 * blk_col + c] = static_cast<byte>(value);
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 8; ++c) {
        u[2 * blk_row + r][2 * blk_col + c] = static_cast<byte>(value);
        v[2 * blk_row + r][2 * blk_col + c] = static_cast<byte>(value);
      }
  }
  DeblockPlanes planes(bool with_chroma = true) {
    DeblockPlanes p;
    p.luma = y.data();
    p.luma_stride = w;
    if (with_chroma) {
      p.u = u.data();
      p.v = v.data();
      p.chroma_stride = w / 2;
    }
    return p;
  }
};

DeblockInput inter_input(int blk_row, int blk_col, int qp) {
  DeblockInput in;
  in.blk_row = blk_row;
  in.blk_col = blk_col;
  in.current.qp = in.left.qp = in.upper.qp = qp;
  return in;
}

}  // namespace

TEST(Deblock, TablesAtTheirAnchorQuantisers) {
  EXPECT_EQ(BetaTable[7], 0);  // below 8 a side is flat only when exactly equal
  EXPECT_EQ(BetaTable[8], 3);
  EXPECT_EQ(AlphaTable[9], 128);
  EXPECT_EQ(AlphaTable[10], 122);
  // QP 28 holds alpha 3 and beta 13; 4 and 12 are QP 27's.
  EXPECT_EQ(AlphaTable[28], 3);
  EXPECT_EQ(BetaTable[28], 13);
  EXPECT_EQ(AlphaTable[27], 4);
  EXPECT_EQ(BetaTable[27], 12);
  EXPECT_EQ(ClipTable[0][31], 0);
  EXPECT_EQ(ClipTable[1][10], 0);
  EXPECT_EQ(ClipTable[1][11], 1);
  EXPECT_EQ(ClipTable[2][9], 1);
  EXPECT_EQ(ClipTable[2][31], 9);
}

TEST(Deblock, FilterEdgeCases) {
  struct Case {
    const char* what;
    Segment s;
    int qp, sp, sq;
    bool mb_edge, mstep;
    std::vector<int> expected;
  };
  const Case cases[] = {
      {"QP below 8 with |d0| >= 3: nothing", {{60, 60, 60, 60}, {63, 63, 63, 63}}, 5, 2, 2, true, false,
       {60, 60, 60, 60, 63, 63, 63, 63}},
      {"QP below 8, |d0| 2, equal sides: normal filter", {{60, 60, 60, 60}, {62, 62, 62, 62}}, 5, 2, 2, true, false,
       {60, 60, 60, 61, 61, 62, 62, 62}},
      {"beta 0: a side one off p0 is not flat", {{60, 60, 59, 60}, {62, 62, 62, 62}}, 5, 2, 2, true, false,
       {60, 60, 59, 60, 62, 62, 62, 62}},
      {"no coefficients, equal motion: nothing", {{100, 100, 100, 100}, {110, 110, 110, 110}}, 20, 0, 0, true, false,
       {100, 100, 100, 100, 110, 110, 110, 110}},
      {"no coefficients, motion step: c = (lp + lq) >> 1", {{100, 100, 100, 100}, {110, 110, 110, 110}}, 20, 0, 0,
       true, true, {100, 100, 100, 103, 107, 110, 110, 110}},
      {"QP 28 intra|inter macroblock edge, |d0| 2: strong", {{70, 84, 80, 84}, {86, 80, 92, 90}}, 28, 2, 0, true,
       false, {70, 80, 81, 83, 84, 86, 89, 90}},
      {"the same inside a macroblock: normal", {{70, 84, 80, 84}, {86, 80, 92, 90}}, 28, 2, 0, false, false,
       {70, 84, 84, 85, 85, 80, 92, 90}},
      {"QP 28 macroblock edge, |d0| 7: normal", {{70, 84, 80, 84}, {91, 85, 97, 95}}, 28, 2, 0, true, false,
       {70, 84, 84, 87, 88, 85, 97, 95}},
      {"negative delta floors, p1 moves by Cp", {{100, 104, 100, 104}, {94, 94, 94, 94}}, 20, 2, 2, false, false,
       {100, 104, 102, 100, 98, 94, 94, 94}},
      {"quantiser above 31 reads QP 31", {{100, 100, 100, 100}, {110, 110, 110, 110}}, 40, 0, 0, true, true,
       {100, 100, 100, 103, 107, 110, 110, 110}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(filter_segment(c.s, c.qp, c.sp, c.sq, c.mb_edge, c.mstep), c.expected) << c.what;
  }
}

TEST(Deblock, ChromaStrongFilterLeavesP2AndQ2) {
  const Segment s{{70, 84, 80, 84}, {86, 80, 92, 90}};
  EXPECT_EQ(filter_segment(s, 28, 2, 0, true, false, false), (std::vector<int>{70, 84, 81, 83, 84, 86, 92, 90}));
}

TEST(Deblock, EdgeStrength) {
  DeblockMacroblock inter, intra;
  intra.intra_kind = 2;
  EXPECT_EQ(edge_strength(intra, false, false), 2);
  EXPECT_EQ(edge_strength(inter, true, false), 2);  // SP pictures
  EXPECT_EQ(edge_strength(inter, false, true), 1);
  EXPECT_EQ(edge_strength(inter, false, false), 0);
}

TEST(Deblock, MotionStepComparesStoredVectorsAndReferences) {
  struct Case {
    const char* what;
    bool b_picture, direct;
    DeblockBlockMotion other;
    int expected;
  };
  auto mv = [](int x, int y, int ref = 0) {
    DeblockBlockMotion m;
    m.mv[0] = x;
    m.mv[1] = y;
    m.ref = ref;
    return m;
  };
  auto bmv = [](int fx, int bx, int dfx, int dby) {
    DeblockBlockMotion m;
    m.fwd[0] = fx;
    m.bwd[0] = bx;
    m.direct_fwd[0] = dfx;
    m.direct_bwd[1] = dby;
    m.ref = 3;  // not compared in B pictures
    return m;
  };
  const Case cases[] = {
      {"x differs by 3", false, false, mv(3, 0), 0},
      {"x differs by 4", false, false, mv(4, 0), 1},
      {"y differs by -4", false, false, mv(0, -4), 1},
      {"both by 3", false, false, mv(-3, 3), 0},
      {"other reference", false, false, mv(0, 0, 1), 1},
      {"far apart, no overflow", false, false, mv(INT_MIN, 0), 1},
      {"B forward by 4", true, false, bmv(4, 0, 0, 0), 1},
      {"B backward by -4", true, false, bmv(0, -4, 0, 0), 1},
      {"B direct vectors only, current not direct", true, false, bmv(0, 0, 9, 9), 0},
      {"B reference only", true, false, bmv(0, 0, 0, 0), 0},
      {"B direct forward, current direct", true, true, bmv(0, 0, 4, 0), 1},
      {"B direct backward, current direct", true, true, bmv(0, 0, 0, 5), 1},
      {"B forward only, current direct", true, true, bmv(8, 8, 0, 0), 0},
  };
  for (const Case& c : cases) {
    for (int dir = 0; dir < 2; ++dir) {
      DeblockInput in;
      in.b_picture = c.b_picture;
      in.current_direct = c.direct;
      in.motion[2][2].mv[0] = c.b_picture ? 0 : (c.other.mv[0] == INT_MIN ? INT_MAX : 0);
      if (dir == 0) {
        in.motion[2][1] = c.other;  // left of block (1, 1)
      } else {
        in.motion[1][2] = c.other;  // above block (1, 1)
      }
      EXPECT_EQ(edge_has_motion_step(in, dir, 1, 1), c.expected) << c.what << " dir " << dir;
    }
  }
}

TEST(Deblock, MacroblockEdgeUsesTheNeighbourBlocksAcrossIt) {
  // Left macroblock 100, current 110, both inter at QP 20: an edge segment is
  // filtered only where a block across it has levels or the vectors step.
  struct Case {
    const char* what;
    int left_bits, current_bits;
    int left_block_mv_row;  // block row of the left macroblock whose vector steps, -1 none
    int filtered_row;       // luma block row whose segment is filtered
  };
  const Case cases[] = {
      {"left block (3, 2) coded", 1 << 11, 0, -1, 2},
      {"left block (2, 1) coded is not across the edge", 1 << 6, 0, -1, -1},
      {"current block (0, 1) coded", 0, 1 << 4, -1, 1},
      {"left block (3, 3) moves by 4", 0, 0, 3, 3},
  };
  for (const Case& c : cases) {
    Frame f(32, 16, 100);
    f.fill_mb(0, 4, 110);
    DeblockInput in = inter_input(0, 4, 20);
    in.left.coded_blocks = c.left_bits;
    in.current.coded_blocks = c.current_bits;
    if (c.left_block_mv_row >= 0) in.motion[1 + c.left_block_mv_row][0].mv[0] = 4;
    deblock_mb(in, f.planes(false));
    for (int r = 0; r < 16; ++r) {
      const bool filtered = r / 4 == c.filtered_row;
      EXPECT_EQ(f.y[r][14], 100) << c.what << " row " << r;
      EXPECT_EQ(f.y[r][15], filtered ? 103 : 100) << c.what << " row " << r;
      // A coded current block also filters its own horizontal edges, which
      // move column 16 further; the left macroblock's columns show the rest.
      if (c.current_bits != 0) continue;
      EXPECT_EQ(f.y[r][16], filtered ? 107 : 110) << c.what << " row " << r;
      EXPECT_EQ(f.y[r][17], 110) << c.what << " row " << r;
    }
  }
}

TEST(Deblock, UpperEdgeUsesTheBottomRowOfTheUpperMacroblock) {
  Frame f(16, 32, 100);
  f.fill_mb(4, 0, 110);
  DeblockInput in = inter_input(4, 0, 20);
  in.upper.coded_blocks = 1 << 13;  // block (1, 3)
  deblock_mb(in, f.planes(false));
  for (int c = 0; c < 16; ++c) {
    const bool filtered = c / 4 == 1;
    EXPECT_EQ(f.y[15][c], filtered ? 103 : 100) << c;
    EXPECT_EQ(f.y[16][c], filtered ? 107 : 110) << c;
  }
}

TEST(Deblock, ChromaEdgesUseTheChromaBitsAndTheLumaQuantiser) {
  Frame f(32, 16, 100);
  f.fill_mb(0, 4, 110);
  DeblockInput in = inter_input(0, 4, 20);
  in.left.coded_blocks = 1 << (16 + 3);  // U block (1, 1) of the left macroblock
  deblock_mb(in, f.planes());
  for (int r = 0; r < 8; ++r) {
    const bool filtered = r >= 4;
    EXPECT_EQ(f.u[r][7], filtered ? 103 : 100) << r;
    EXPECT_EQ(f.u[r][8], filtered ? 107 : 110) << r;
    EXPECT_EQ(f.v[r][7], 100) << r;
    EXPECT_EQ(f.v[r][8], 110) << r;
  }
  for (int r = 0; r < 16; ++r) EXPECT_EQ(f.y[r][15], 100) << r;  // no luma bit set
}

TEST(Deblock, SpPictureFiltersEveryEdgeWithStrengthTwo) {
  for (bool sp : {false, true}) {
    Frame f(32, 16, 100);
    f.fill_mb(0, 4, 110);
    DeblockInput in = inter_input(0, 4, 20);
    in.sp_picture = sp;
    deblock_mb(in, f.planes());
    for (int r = 0; r < 16; ++r) {
      EXPECT_EQ(f.y[r][15], sp ? 104 : 100) << sp;
      EXPECT_EQ(f.y[r][16], sp ? 106 : 110) << sp;
    }
    for (int r = 0; r < 8; ++r) {
      EXPECT_EQ(f.u[r][7], sp ? 104 : 100) << sp;
      EXPECT_EQ(f.v[r][8], sp ? 106 : 110) << sp;
    }
  }
}

TEST(Deblock, HorizontalEdgesSeeTheVerticallyFilteredSamples) {
  // Bottom-right macroblock 110 among 100s; its blocks have levels.
  Frame f(32, 32, 100);
  f.fill_mb(4, 4, 110);
  DeblockInput in = inter_input(4, 4, 20);
  in.current.coded_blocks = 0xffff;
  deblock_mb(in, f.planes(false));
  // Vertical macroblock edge: 103 | 107 on rows 16..31.
  for (int r = 16; r < 32; ++r) EXPECT_EQ(f.y[r][15], 103) << r;
  for (int r = 17; r < 32; ++r) EXPECT_EQ(f.y[r][16], 107) << r;
  // Horizontal macroblock edge: at column 16 it starts from 107, not 110.
  EXPECT_EQ(f.y[15][16], 103);
  EXPECT_EQ(f.y[16][16], 104);
  for (int c = 17; c < 32; ++c) {
    EXPECT_EQ(f.y[15][c], 103) << c;
    EXPECT_EQ(f.y[16][c], 107) << c;
  }
}

TEST(Deblock, EdgesOfOneDirectionReadTheSamplesFromBeforeIt) {
  // A row whose macroblock edge gets the strong filter; its q2 is p1 of the
  // next edge, which is filtered later from the working copy and overwrites
  // it. All rows alike, so the horizontal edges change nothing.
  const int row[20] = {162, 162, 164, 161, 165, 164, 169, 169, 160, 169,
                       170, 171, 165, 161, 164, 165, 164, 167, 171, 165};
  const int expected[20] = {162, 162, 163, 163, 165, 166, 166, 165, 164, 165,
                            170, 169, 167, 164, 163, 164, 165, 167, 171, 165};
  Frame f(32, 16, 0);
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < 32; ++c) f.y[r][c] = static_cast<byte>(row[std::max(0, c - 12)]);
  DeblockInput in = inter_input(0, 4, 28);
  in.current.intra_kind = 1;
  deblock_mb(in, f.planes(false));
  for (int r = 0; r < 16; ++r)
    for (int k = 0; k < 20; ++k) ASSERT_EQ(f.y[r][12 + k], expected[k]) << "row " << r << " column " << 12 + k;
}

TEST(Deblock, FirstMacroblockLeavesThePictureBorder) {
  // An intra macroblock alone in its picture, with a profile across its
  // columns (then across its rows) that every edge would filter: the edges on
  // the left (top) border are not, and nothing outside the picture is read.
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> d(100, 112);
  int profile[16];
  for (int& value : profile) value = d(rng);
  for (bool across_columns : {true, false}) {
    Frame f(16, 16, 0);
    for (int r = 0; r < 16; ++r)
      for (int c = 0; c < 16; ++c) f.y[r][c] = static_cast<byte>(profile[across_columns ? c : r]);
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 8; ++c) f.u[r][c] = f.v[r][c] = static_cast<byte>(profile[across_columns ? c : r]);
    DeblockInput in = inter_input(0, 0, 28);
    in.current.intra_kind = 1;
    deblock_mb(in, f.planes());
    int changed = 0;
    for (int r = 0; r < 16; ++r)
      for (int c = 0; c < 16; ++c) {
        const int k = across_columns ? c : r;
        if (k < 2) {
          EXPECT_EQ(f.y[r][c], profile[k]) << r << "," << c;
        }
        changed += f.y[r][c] != profile[k];
      }
    EXPECT_GT(changed, 0);
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(across_columns ? f.u[i][0] : f.u[0][i], profile[0]) << i;
      EXPECT_EQ(across_columns ? f.v[i][1] : f.v[1][i], profile[1]) << i;
    }
  }
}

TEST(Deblock, OnlyAMacroblockWithNothingAcrossAnyEdgeIsLeftAlone) {
  // The current macroblock (110 and 120) lies right of and below macroblocks
  // of 100, all inter at QP 20 with one vector: left alone. Each single change that
  // gives some segment a strength or a motion step filters it.
  struct Case {
    const char* what;
    void (*change)(DeblockInput&);
    bool filtered;
  };
  const Case cases[] = {
      {"all quiet", [](DeblockInput&) {}, false},
      {"left block (0, 2) coded, not across the edge", [](DeblockInput& in) { in.left.coded_blocks = 1 << 8; }, false},
      {"upper block (3, 3) vector steps", [](DeblockInput& in) { in.motion[0][4].mv[1] = 4; }, true},
      {"left block (3, 1) other reference", [](DeblockInput& in) { in.motion[2][0].ref = 1; }, true},
      {"inner block (2, 2) vector steps", [](DeblockInput& in) { in.motion[3][3].mv[0] = -4; }, true},
      {"left U block (1, 1) coded", [](DeblockInput& in) { in.left.coded_blocks = 1 << 19; }, true},
      {"upper V block (0, 1) coded", [](DeblockInput& in) { in.upper.coded_blocks = 1 << 22; }, true},
      {"current U block (1, 0) coded", [](DeblockInput& in) { in.current.coded_blocks = 1 << 17; }, true},
      {"upper macroblock intra", [](DeblockInput& in) { in.upper.intra_kind = 1; }, true},
      {"SP picture", [](DeblockInput& in) { in.sp_picture = true; }, true},
  };
  for (const Case& c : cases) {
    Frame f(32, 32, 100);
    f.fill_mb(4, 4, 110);
    // Steps at the inner edges too: luma 4x4 blocks of 110 and 120 alternate.
    for (int r = 0; r < 16; ++r)
      for (int c2 = 0; c2 < 16; ++c2)
        if ((r / 4 + c2 / 4) % 2) f.y[16 + r][16 + c2] = 120;
    std::vector<byte> y0(f.y.data(), f.y.data() + f.y.size()), u0(f.u.data(), f.u.data() + f.u.size());
    std::vector<byte> v0(f.v.data(), f.v.data() + f.v.size());
    DeblockInput in = inter_input(4, 4, 20);
    for (auto& row : in.motion)
      for (DeblockBlockMotion& m : row) m.mv[0] = 8, m.mv[1] = -3;
    c.change(in);
    deblock_mb(in, f.planes());
    const bool changed = !std::equal(y0.begin(), y0.end(), f.y.data()) ||
                         !std::equal(u0.begin(), u0.end(), f.u.data()) || !std::equal(v0.begin(), v0.end(), f.v.data());
    EXPECT_EQ(changed, c.filtered) << c.what;
  }
}
