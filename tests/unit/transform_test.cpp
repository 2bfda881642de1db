#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "common/transform.h"

using namespace h26l;

namespace {

constexpr int kSentinel = -7;

void fill_lists(BlockLevelRuns& lists, int value) {
  for (auto& entry : lists)
    for (auto& field : entry)
      for (int& v : field) v = value;
}

void fill_all_lists(LevelRunArray& level_run, int value) {
  for (auto& column : level_run)
    for (BlockLevelRuns& lists : column) fill_lists(lists, value);
}

// (level, run) pairs of one list up to and excluding its ending 0.
std::vector<std::pair<int, int>> read_list(const int (*entries)[2][2], int slot, int max_entries) {
  std::vector<std::pair<int, int>> out;
  for (int e = 0; e < max_entries && entries[e][0][slot] != 0; ++e)
    out.emplace_back(entries[e][0][slot], entries[e][1][slot]);
  return out;
}

using Pairs = std::vector<std::pair<int, int>>;

// Exact 32-bit inverse transform of one block (rows, then columns), written
// straight from the arithmetic that coder and decoder must reproduce.
void reference_inverse(const Block4x4& c, int (&out)[4][4]) {
  const auto butterfly = [](int c0, int c1, int c2, int c3, int* o, int step) {
    const int z0 = 13 * (c0 + c2), z1 = 13 * (c0 - c2), z2 = 7 * c1 - 17 * c3, z3 = 17 * c1 + 7 * c3;
    o[0] = z0 + z3, o[step] = z1 + z2, o[2 * step] = z1 - z2, o[3 * step] = z0 - z3;
  };
  int t[4][4];
  for (int y = 0; y < 4; ++y) butterfly(c[0][y], c[1][y], c[2][y], c[3][y], &t[0][y], 4);
  for (int x = 0; x < 4; ++x) butterfly(t[x][0], t[x][1], t[x][2], t[x][3], &out[x][0], 1);
}

void reference_reconstruct(const Block4x4& c, const Block4x4& pred, Block4x4& out) {
  int t[4][4];
  reference_inverse(c, t);
  for (int x = 0; x < 4; ++x)
    for (int y = 0; y < 4; ++y) {
      const int v = (pred[x][y] * (1 << 20) + t[x][y] + (1 << 19)) / (1 << 20);
      out[x][y] = v < 0 ? 0 : v > 255 ? 255 : v;
    }
}

// A random residual for a random prediction, both within the sample range.
void random_block(std::mt19937& rng, Block4x4& pred, Block4x4& residual) {
  for (int x = 0; x < 4; ++x)
    for (int y = 0; y < 4; ++y) {
      pred[x][y] = static_cast<int>(rng() % 256);
      residual[x][y] = static_cast<int>(rng() % 256) - pred[x][y];
    }
}

void to_macroblock(const Block4x4& b, MacroblockBlock& mb) {
  for (int x = 0; x < 4; ++x)
    for (int y = 0; y < 4; ++y) mb[x][y] = b[x][y];
}

}  // namespace

TEST(QuantTables, KnownEntriesAndScansCoverEveryPosition) {
  EXPECT_EQ(QuantTable[0], 620);
  EXPECT_EQ(DequantTable[0], 3881);
  EXPECT_EQ(QuantTable[31], 17);
  EXPECT_EQ(DequantTable[31], 141533);
  EXPECT_EQ(ChromaQPTable[16], 16);
  EXPECT_EQ(ChromaQPTable[17], 17);
  EXPECT_EQ(ChromaQPTable[18], 17);
  EXPECT_EQ(ChromaQPTable[31], 25);
  for (int q = 1; q < kQPCount; ++q) {
    EXPECT_LT(QuantTable[q], QuantTable[q - 1]);
    EXPECT_GT(DequantTable[q], DequantTable[q - 1]);
  }

  std::set<int> single, both;
  for (const ScanPos& p : SingleScan) single.insert(4 * p.y + p.x);
  for (const auto& pass : DoubleScan)
    for (const ScanPos& p : pass) both.insert(4 * p.y + p.x);
  EXPECT_EQ(single.size(), 16u);
  EXPECT_EQ(both.size(), 16u);
  EXPECT_EQ(SingleScan[0].x + SingleScan[0].y, 0);
  EXPECT_EQ(DoubleScan[0][0].x + DoubleScan[0][0].y, 0);
}

TEST(Transform, FlatResidualOfOneGivesOnlyTheDC2704) {
  Block4x4 b;
  for (auto& column : b)
    for (int& v : column) v = 1;
  forward_transform4x4(b);
  for (int x = 0; x < 4; ++x)
    for (int y = 0; y < 4; ++y) EXPECT_EQ(b[x][y], x == 0 && y == 0 ? 2704 : 0);
  EXPECT_EQ(quantise(2704, 31, kQuantOffsetInter), 0);  // (2704 x 17 + 174762) / 2^20
  EXPECT_EQ(quantise(2704, 0, kQuantOffsetIntra), 1);
  EXPECT_EQ(quantise(-2704, 0, kQuantOffsetIntra), -1);
}

TEST(Transform, ForwardTransformScalesEnergyBy676Squared) {
  // The basis rows (13 13 13 13), (17 7 -7 -17), (13 -13 -13 13),
  // (7 -17 17 -7) are orthogonal with squared norm 676 each.
  std::mt19937 rng(11);
  for (int i = 0; i < 500; ++i) {
    Block4x4 pred, b;
    random_block(rng, pred, b);
    std::int64_t energy = 0, coef_energy = 0;
    for (auto& column : b)
      for (int v : column) energy += static_cast<std::int64_t>(v) * v;
    forward_transform4x4(b);
    for (auto& column : b)
      for (int v : column) coef_energy += static_cast<std::int64_t>(v) * v;
    ASSERT_EQ(coef_energy, energy * 676 * 676);
  }
}

TEST(Transform, QpZeroRoundTripStaysWithinTheQuantiserStep) {
  // At QP 0 a level step is 3881 x 676^2 / 2^20^2 ~ 1/676 of the residual
  // scale, and the rounding leaves each coefficient within 2/3 (I pictures)
  // or 5/6 (P pictures) of a step. Through the inverse, whose basis weights
  // sum to at most 50 x 50 per sample, that is at most 2500 x 2/3 x 3881 /
  // 2^20 = 6.2 (7.7) samples, plus the final rounding: 6 (8) at worst. The
  // final rounding is to nearest, so the errors carry no bias.
  struct Case {
    int offset;
    int bound;
  };
  std::mt19937 rng(5);
  for (const Case& c : {Case{kQuantOffsetIntra, 6}, Case{kQuantOffsetInter, 8}}) {
    std::int64_t signed_sum = 0, count = 0;
    for (int i = 0; i < 2000; ++i) {
      Block4x4 pred, residual, coef, out;
      random_block(rng, pred, residual);
      std::copy(&residual[0][0], &residual[0][0] + 16, &coef[0][0]);
      forward_transform4x4(coef);
      BlockLevelRuns lists;
      int cost = 0;
      quantise_luma4x4(coef, 0, c.offset, LumaScan::Single, lists, cost);
      MacroblockBlock mb_pred{};
      to_macroblock(pred, mb_pred);
      inverse_transform4x4(coef, mb_pred, 0, 0, out);
      for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 4; ++y) {
          const int error = out[x][y] - (pred[x][y] + residual[x][y]);
          ASSERT_LE(std::abs(error), c.bound);
          signed_sum += error;
          ++count;
        }
    }
    EXPECT_LT(std::abs(static_cast<double>(signed_sum) / static_cast<double>(count)), 0.05) << "offset " << c.offset;
  }
}

TEST(Transform, DecoderDCLevelOneAtQpZeroRaisesEverySampleByOne) {
  // Every sample gets (pred x 2^20 + 169 x 3881 + 2^19) / 2^20 = pred + 1.
  Block4x4 coef{};
  coef[0][0] = dequantise(1, 0);
  ASSERT_EQ(coef[0][0], 3881);
  MacroblockBlock pred{};
  for (int x = 0; x < 16; ++x)
    for (int y = 0; y < 16; ++y) pred[x][y] = (17 * x + 5 * y) % 255;
  Block4x4 out;
  inverse_transform4x4(coef, pred, 8, 4, out);
  for (int x = 0; x < 4; ++x)
    for (int y = 0; y < 4; ++y) EXPECT_EQ(out[x][y], pred[8 + x][4 + y] + 1);

  // At the top of the range the sample clips; no coefficients give the
  // prediction itself.
  pred[0][0] = 255;
  inverse_transform4x4(coef, pred, 0, 0, out);
  EXPECT_EQ(out[0][0], 255);
  const Block4x4 zero{};
  inverse_transform4x4(zero, pred, 8, 4, out);
  EXPECT_EQ(out[3][2], pred[11][6]);
}

TEST(Transform, HugeLevelsSaturateInsteadOfOverflowing) {
  EXPECT_EQ(dequantise(INT_MAX, 31), INT_MAX);
  EXPECT_EQ(dequantise(INT_MIN, 31), INT_MIN);
  EXPECT_EQ(dequantise(-3, 31), -3 * 141533);

  // Extreme coefficients through the butterflies: defined (the sanitizer
  // build checks) and clipped to samples.
  MacroblockBlock pred{};
  Block4x4 coef, out;
  for (int x = 0; x < 4; ++x)
    for (int y = 0; y < 4; ++y) coef[x][y] = (x + y) % 2 ? INT_MAX : INT_MIN;
  inverse_transform4x4(coef, pred, 0, 0, out);
  for (auto& column : out)
    for (int v : column) EXPECT_TRUE(v >= 0 && v <= 255);

  // Escape-sized DC levels of an intra 16x16 macroblock and chroma DC.
  MacroblockCoefficients mb{};
  for (int bx = 0; bx < 4; ++bx)
    for (int by = 0; by < 4; ++by) mb[bx][by][0][0] = bx == by ? INT_MIN : INT_MAX;
  inverse_transform_luma_dc(mb, 31);
  for (int bx = 0; bx < 4; ++bx)
    for (int by = 0; by < 4; ++by) inverse_transform4x4(mb[bx][by], pred, 0, 0, out);
  const int big[4] = {INT_MAX, INT_MAX, INT_MAX, INT_MAX};
  int spread[4];
  transform_chroma_dc(big, spread);
  EXPECT_EQ(spread[0], INT_MAX);  // 2 x INT_MAX, saturated
  EXPECT_EQ(spread[1], 0);
}

TEST(Transform, ValidLevelsMatchExact32BitArithmetic) {
  // Coefficients as the coder makes them, at every quantiser and both
  // rounding offsets: the wide arithmetic gives what exact 32-bit
  // arithmetic gives.
  std::mt19937 rng(23);
  for (int qp = 0; qp < kQPCount; ++qp)
    for (int offset : {kQuantOffsetIntra, kQuantOffsetInter})
      for (int i = 0; i < 200; ++i) {
        Block4x4 pred, coef, got, want;
        random_block(rng, pred, coef);
        forward_transform4x4(coef);
        BlockLevelRuns lists;
        int cost = 0;
        quantise_luma4x4(coef, qp, offset, LumaScan::Double, lists, cost);
        MacroblockBlock mb_pred{};
        to_macroblock(pred, mb_pred);
        inverse_transform4x4(coef, mb_pred, 0, 0, got);
        reference_reconstruct(coef, pred, want);
        for (int x = 0; x < 4; ++x)
          for (int y = 0; y < 4; ++y) ASSERT_EQ(got[x][y], want[x][y]) << "qp " << qp;
      }

  // The intra 16x16 DC path on the DC levels of random macroblocks.
  for (int qp = 0; qp < kQPCount; qp += 3)
    for (int i = 0; i < 50; ++i) {
      std::vector<std::uint8_t> orig(256);
      for (auto& s : orig) s = static_cast<std::uint8_t>(rng() % 256);
      MacroblockBlock pred;
      for (int x = 0; x < 16; ++x)
        for (int y = 0; y < 16; ++y) pred[x][y] = static_cast<int>(rng() % 256);
      static LevelRunArray level_run;
      std::vector<std::uint8_t> recon(256);
      code_intra16x16_luma(orig.data(), 16, pred, qp, level_run, recon.data(), 16);
      Block4x4 levels{};
      int pos = -1;
      for (const auto& [level, run] : read_list(level_run[0][0], 1, 17)) {
        pos += run + 1;
        levels[SingleScan[pos].x][SingleScan[pos].y] = level;
      }
      Block4x4 got;
      std::copy(&levels[0][0], &levels[0][0] + 16, &got[0][0]);
      dequantise_luma_dc(got, qp);
      // 32-bit reference: trunc(trunc(v / 8) x DequantTable x 3 / 256).
      int t[4][4];
      reference_inverse(levels, t);
      for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 4; ++y) ASSERT_EQ(got[x][y], t[x][y] / 8 * DequantTable[qp] * 3 / 256) << "qp " << qp;
    }
}

TEST(Transform, ChromaDCTransformTruncatesAndIsItsOwnInverse) {
  struct Case {
    int in[4];
    int out[4];
  };
  const Case cases[] = {
      {{1, 2, 3, 4}, {5, -1, -2, 0}},
      {{-3, 0, 0, 0}, {-1, -1, -1, -1}},  // halves truncate toward zero
      {{10, 20, 30, 40}, {50, -10, -20, 0}},
  };
  for (const Case& c : cases) {
    int out[4];
    transform_chroma_dc(c.in, out);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], c.out[i]) << i;
  }
  const int even[4] = {50, -10, -20, 0};
  int back[4];
  transform_chroma_dc(even, back);
  EXPECT_EQ(std::vector<int>(back, back + 4), (std::vector<int>{10, 20, 30, 40}));
}

TEST(LevelRunLists, LumaBlockListsCostsAndSlots) {
  // At QP 0 with the P-picture offset a coefficient of 2000 is level 1
  // (dequantised 3881) and 4000 is level 2.
  struct Coef {
    int x, y, value;
  };
  struct Case {
    const char* name;
    LumaScan scan;
    std::vector<Coef> coefs;
    Pairs pass0;  // the single-scan list, or the first double-scan pass
    Pairs pass1;  // the second double-scan pass
    int cost;
  };
  const Case cases[] = {
      {"single, last position only", LumaScan::Single, {{3, 3, 2000}}, {{1, 15}}, {}, 0},
      {"single, two ones at runs 0 and 0", LumaScan::Single, {{0, 0, 2000}, {1, 0, -2000}}, {{1, 0}, {-1, 0}}, {}, 6},
      {"single, one level of 2", LumaScan::Single, {{0, 1, 4000}}, {{2, 2}}, {}, kCostLargeLevel},
      {"single, empty", LumaScan::Single, {}, {}, {}, 0},
      {"double, pass 1 only", LumaScan::Double, {{0, 1, 2000}, {3, 3, -2000}}, {}, {{1, 0}, {-1, 6}}, 3},
      {"double, both passes", LumaScan::Double, {{3, 2, 2000}, {1, 1, 4000}}, {{1, 7}}, {{2, 2}}, kCostLargeLevel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Block4x4 coef{};
    for (const Coef& k : c.coefs) coef[k.x][k.y] = k.value;
    BlockLevelRuns lists;
    fill_lists(lists, kSentinel);
    int cost = 100;
    const int nonzero = quantise_luma4x4(coef, 0, kQuantOffsetInter, c.scan, lists, cost);
    EXPECT_EQ(nonzero, c.coefs.empty() ? 0 : 1);
    EXPECT_EQ(cost, 100 + c.cost);

    const int slot = static_cast<int>(c.scan);
    const int other = 1 - slot;
    EXPECT_EQ(read_list(lists, slot, 9), c.pass0);
    EXPECT_EQ(lists[c.pass0.size()][0][slot], 0) << "ending 0";
    if (c.scan == LumaScan::Double) {
      EXPECT_EQ(read_list(lists + kDoubleScanPass1Entry, slot, 9), c.pass1);
      EXPECT_EQ(lists[kDoubleScanPass1Entry + c.pass1.size()][0][slot], 0) << "ending 0 of pass 1";
    }
    for (const auto& entry : lists) EXPECT_EQ(entry[0][other], kSentinel) << "other slot untouched";

    for (const Coef& k : c.coefs) EXPECT_EQ(coef[k.x][k.y], dequantise(quantise(k.value, 0, kQuantOffsetInter), 0));
  }
}

TEST(LumaCoding, BlockReconstructionGoesToThePlaneAndTheResidualArray) {
  // A flat residual of 1 at QP 0 in an I picture: one DC level of 1 (cost
  // 3), and every sample is the prediction plus 1.
  MacroblockBlock diff{}, pred{};
  for (int x = 0; x < 4; ++x)
    for (int y = 0; y < 4; ++y) {
      diff[x][y] = 1;
      pred[4 + x][8 + y] = 10 * x + y;
    }
  BlockLevelRuns lists;
  fill_lists(lists, kSentinel);
  int cost = 0;
  std::uint8_t plane[16 * 16] = {};
  const int stride = 16;
  std::uint8_t* block = plane + 8 * stride + 4;
  ASSERT_EQ(code_luma4x4(diff, pred, 4, 8, 0, kQuantOffsetIntra, LumaScan::Single, lists, cost, block, stride), 1);
  EXPECT_EQ(cost, 3);
  EXPECT_EQ(read_list(lists, 0, 17), (Pairs{{1, 0}}));
  for (int x = 0; x < 4; ++x)
    for (int y = 0; y < 4; ++y) {
      EXPECT_EQ(diff[x][y], 10 * x + y + 1);
      EXPECT_EQ(block[y * stride + x], 10 * x + y + 1);
    }
  EXPECT_EQ(plane[8 * stride + 3], 0);
  EXPECT_EQ(plane[8 * stride + 8], 0);
}

TEST(Intra16x16Coding, MacroblockListsAndReconstruction) {
  struct Case {
    const char* name;
    int qp;
    int flat;      // flat residual over the macroblock
    bool ac;       // block (1, 2) also carries the row pattern 5 2 -2 -5
    Pairs dc;      // the DC list
    int ac_level;  // the level of that block's AC list
    int recon[4];  // reconstruction minus prediction along x in that block
  };
  const Case cases[] = {
      {"equal to its prediction", 0, 0, false, {}, 0, {0, 0, 0, 0}},
      // A flat residual of 10 at QP 0: block DCs 27040, D = 49 x 27040 /
      // 32768 = 40, whose transform gives one DC 108160, level 64; back
      // through the DC path 169 x 64 / 8 x 3881 x 3 / 256 = 61489 per
      // block, which adds (169 x 61489 + 2^19) / 2^20 = 10 to every sample.
      {"flat residual of 10", 0, 10, false, {{64, 0}}, 0, {10, 10, 10, 10}},
      // -10 gives D = trunc(-40.4) = -40 (a floor would make it -41, level -65).
      {"flat residual of -10", 0, -10, false, {{-64, 0}}, 0, {-10, -10, -10, -10}},
      // The pattern's coefficient 10296 at (1, 0) is 2.71 steps at QP 7:
      // level 3 with the intra rounding (2 with the P-picture one),
      // dequantised 26154, back 13 x (17, 7) x 26154 / 2^20 = 5.5, 2.3.
      {"one AC level", 7, 0, true, {}, 3, {6, 2, -2, -6}},
  };
  const int pattern[4] = {5, 2, -2, -5};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MacroblockBlock pred;
    std::uint8_t orig[16 * 16];
    const auto in_ac_block = [&c](int x, int y) { return c.ac && x / 4 == 1 && y / 4 == 2; };
    for (int x = 0; x < 16; ++x)
      for (int y = 0; y < 16; ++y) {
        pred[x][y] = 20 + 7 * x + 3 * y;
        orig[y * 16 + x] = static_cast<std::uint8_t>(pred[x][y] + c.flat + (in_ac_block(x, y) ? pattern[x % 4] : 0));
      }
    static LevelRunArray level_run;
    fill_all_lists(level_run, kSentinel);
    std::uint8_t recon[16 * 16] = {};
    EXPECT_EQ(code_intra16x16_luma(orig, 16, pred, c.qp, level_run, recon, 16), c.ac ? 1 : 0) << "AC flag";
    EXPECT_EQ(read_list(level_run[0][0], 1, 17), c.dc);
    for (int bx = 0; bx < 4; ++bx)
      for (int by = 0; by < 4; ++by) {
        const Pairs want = c.ac && bx == 1 && by == 2 ? Pairs{{c.ac_level, 0}} : Pairs{};
        EXPECT_EQ(read_list(level_run[bx][by], 0, 16), want) << "AC list " << bx << by;
      }
    for (int x = 0; x < 16; ++x)
      for (int y = 0; y < 16; ++y) {
        const int offset = c.ac ? (in_ac_block(x, y) ? c.recon[x % 4] : 0) : c.recon[x % 4];
        ASSERT_EQ(recon[y * 16 + x], pred[x][y] + offset) << x << ", " << y;
      }
  }
}

TEST(ChromaCoding, DCOnlyCheapACAndCostlyAC) {
  // Row pattern 5 2 -2 -5 down a 4x4 block transforms to 10296 at (1, 0)
  // and 104 at (3, 0): at QP 12 that is a single AC level 1 at run 0.
  struct Case {
    const char* name;
    int qp;
    int blocks_with_ac;   // the first n blocks (TL, TR, BL, BR) carry the pattern
    int dc_residual[4];   // flat residual per block TL, TR, BL, BR
    int cbp_in, cbp_out;
    bool bits_set;
    Pairs dc;
    int recon_offset[4];  // reconstruction minus prediction per block (DC-only cases)
  };
  const Case cases[] = {
      {"lone cheap AC level is dropped", 12, 1, {0, 0, 0, 0}, 0, 0, false, {}, {0, 0, 0, 0}},
      {"dropped AC keeps the pattern passed in", 12, 1, {0, 0, 0, 0}, 1, 1, false, {}, {0, 0, 0, 0}},
      {"four AC levels cost 12 and stay", 12, 4, {0, 0, 0, 0}, 0, 2, true, {}, {}},
      // m0 = 4 x 2704 x 10 / 2 = 54080, level 32 at QP 0; each block DC
      // 32 x 3881 / 2 = 62096 adds 10 to every sample.
      {"flat residual codes DC only", 0, 0, {10, 10, 10, 10}, 0, 1, true, {{32, 0}}, {10, 10, 10, 10}},
      {"DC only after a component with AC", 0, 0, {10, 10, 10, 10}, 2, 2, true, {{32, 0}}, {10, 10, 10, 10}},
      // TL 12 x 2704, TR 4 x 2704: m = 21632, 10816, 21632, 10816, levels
      // 12 6 12 6; back: TL 69858 (+11), TR 23286 (+4), BL and BR 0.
      {"DC differing per block", 0, 0, {12, 4, 0, 0}, 0, 1, true, {{12, 0}, {6, 0}, {12, 0}, {6, 0}}, {11, 4, 0, 0}},
      // QP 31 codes chroma at 25: level (54080 x 35 + 174762) / 2^20 = 1,
      // each block DC 68745 / 2 = 34372, (169 x 34372 + 2^19) / 2^20 = 6.
      {"chroma quantiser from the luma one", 31, 0, {10, 10, 10, 10}, 0, 1, true, {{1, 0}}, {6, 6, 6, 6}},
  };
  const int pattern[4] = {5, 2, -2, -5};
  for (int uv = 0; uv < 2; ++uv)
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << ", uv " << uv);
      MacroblockBlock diff{}, pred{};
      for (int x = 0; x < 8; ++x)
        for (int y = 0; y < 8; ++y) {
          pred[x][y] = 100 + x + 2 * y;
          const int block = 2 * (y / 4) + x / 4;
          diff[x][y] = c.dc_residual[block] + (block < c.blocks_with_ac ? pattern[x % 4] : 0);
        }
      static LevelRunArray level_run;
      fill_all_lists(level_run, kSentinel);
      ChromaDCLevelRuns dc_lists;
      for (auto& e : dc_lists)
        for (auto& f : e)
          for (int& v : f) v = kSentinel;
      const int other_bits = 0x5A5A;  // luma bits stay as they are
      int coded_blocks = other_bits;
      std::uint8_t plane[8 * 8] = {};
      EXPECT_EQ(code_chroma(diff, pred, c.qp, kQuantOffsetInter, uv, c.cbp_in, level_run, dc_lists, coded_blocks,
                            plane, 8),
                c.cbp_out);

      const bool ac_kept = c.bits_set && c.blocks_with_ac > 0;
      const int component_bits = 0xF << (16 + 4 * uv);
      EXPECT_EQ(coded_blocks & ~component_bits, other_bits);
      EXPECT_EQ(coded_blocks & component_bits, c.bits_set ? component_bits : 0);
      EXPECT_EQ(read_list(dc_lists, uv, 5), c.dc);
      EXPECT_EQ(dc_lists[0][0][1 - uv], kSentinel) << "other component's DC list untouched";
      for (int cy = 0; cy < 2; ++cy)
        for (int cx = 0; cx < 2; ++cx) {
          const Pairs want = ac_kept && 2 * cy + cx < c.blocks_with_ac ? Pairs{{1, 0}} : Pairs{};
          EXPECT_EQ(read_list(level_run[2 * uv + cx][4 + cy], 0, 16), want) << "AC list " << cx << cy;
          EXPECT_EQ(level_run[2 * (1 - uv) + cx][4 + cy][0][0][0], kSentinel) << "other component untouched";
        }
      if (!ac_kept) {
        for (int x = 0; x < 8; ++x)
          for (int y = 0; y < 8; ++y)
            ASSERT_EQ(plane[y * 8 + x], pred[x][y] + c.recon_offset[2 * (y / 4) + x / 4]) << x << ", " << y;
      }
    }
}

TEST(Transform, TheTwoSignFormsDifferOnlyForAZeroSign) {
  const struct {
    int a, b, zero_positive, zero_negative;
  } cases[] = {{5, 0, 5, -5}, {-5, 0, 5, -5}, {-5, 1, 5, 5}, {5, -1, -5, -5}, {-5, -2, -5, -5}, {0, 0, 0, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(ApplySignZeroPositive(c.a, c.b), c.zero_positive) << c.a << ", " << c.b;
    EXPECT_EQ(ApplySignZeroNegative(c.a, c.b), c.zero_negative) << c.a << ", " << c.b;
  }
}

TEST(SpRequantisation, LevelAndPredictionCarriedToTheSecondQuantiser) {
  // 346112 is the transformed DC of a flat block of 128: its level at
  // quantiser 0 is 205.
  const struct {
    int level, p, q, qs, coefficient;
  } cases[] = {
      {3, 0, 12, 12, 3 * 15523},       // equal quantisers, no prediction: the level dequantised
      {100, 0, 0, 31, 3 * 141533},     // 100 x 28751 / 2^20 rounds to 3 at quantiser 31
      {-100, 0, 0, 31, -3 * 141533},
      {0, 346112, 5, 0, 205 * 3881},   // the prediction alone
      {0, -346112, 5, 0, -205 * 3881},
      {1, 346112, 0, 0, 206 * 3881},   // one level on top of it
      {-7, 5000, 10, 20, -2 * 38807},  // (62 x 5000 - 7 x 333393) / 2^20 rounds to -2
  };
  for (const auto& c : cases)
    EXPECT_EQ(sp_requantise(c.level, c.p, c.q, c.qs), c.coefficient)
        << c.level << " " << c.p << " " << c.q << "->" << c.qs;
  EXPECT_EQ(sp_prediction_level(346112, 0), 205);
  EXPECT_EQ(sp_prediction_level(-346112, 0), -205);
  EXPECT_EQ(sp_prediction_level(0, 0), 0);
}

TEST(SpRequantisation, ABlockWithoutLevelsReconstructsAsItsCopy) {
  // Whatever the first quantiser, no levels leave the prediction requantised
  // at the second one; a flat prediction at quantiser 0 comes back as itself.
  std::mt19937 rng(5);
  for (int i = 0; i < 300; ++i) {
    MacroblockBlock pred;
    const bool flat = i % 3 == 0;
    const int v = static_cast<int>(rng() % 256);
    for (auto& column : pred)
      for (int& s : column) s = flat ? v : static_cast<int>(rng() % 256);
    const int q = static_cast<int>(rng() % kQPCount);
    const int qs = flat ? 0 : static_cast<int>(rng() % kQPCount);
    Block4x4 coef{}, reconstructed, copied;
    sp_reconstruct_luma4x4(coef, pred, 4, 8, q, qs, reconstructed);
    sp_copy_luma4x4(pred, 4, 8, qs, copied);
    for (int x = 0; x < 4; ++x)
      for (int y = 0; y < 4; ++y) {
        ASSERT_EQ(reconstructed[x][y], copied[x][y]) << q << " " << qs;
        if (flat) {
          ASSERT_EQ(copied[x][y], v);
        }
      }
  }
}

TEST(SpRequantisation, EqualQuantisersWithoutPredictionDequantiseLikeAnyOtherPicture) {
  // Luma levels stay as dequantised; chroma AC stays, and the four DC levels
  // come out as the 2x2 transform of their dequantised values; the
  // prediction is cleared.
  const int qp = 20, cq = ChromaQPTable[qp];
  Block4x4 luma{}, samples;
  luma[0][0] = dequantise(4, qp);
  luma[2][1] = dequantise(-1, qp);
  Block4x4 luma_before;
  std::copy(&luma[0][0], &luma[0][0] + 16, &luma_before[0][0]);
  const MacroblockBlock no_prediction{};
  sp_reconstruct_luma4x4(luma, no_prediction, 0, 0, qp, qp, samples);
  for (int x = 0; x < 4; ++x)
    for (int y = 0; y < 4; ++y) EXPECT_EQ(luma[x][y], luma_before[x][y]) << x << "," << y;

  MacroblockCoefficients coef{};
  const int dc_levels[4] = {2, 0, -1, 3};
  for (int k = 0; k < 4; ++k) coef[2 + k % 2][4 + k / 2][0][0] = dc_levels[k];
  coef[3][5][1][2] = dequantise(5, cq);
  MacroblockBlock pred{};
  sp_requantise_chroma(coef, 2, pred, qp, qp);
  int dequantised[4], dc[4];
  for (int k = 0; k < 4; ++k) dequantised[k] = dequantise(dc_levels[k], cq);
  transform_chroma_dc(dequantised, dc);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(coef[2 + k % 2][4 + k / 2][0][0], dc[k]) << k;
  EXPECT_EQ(coef[3][5][1][2], dequantise(5, cq));
  EXPECT_EQ(coef[0][4][0][0], 0);  // the other component is untouched

  // With a prediction the chroma prediction is consumed.
  for (int x = 0; x < 8; ++x)
    for (int y = 0; y < 8; ++y) pred[x][y] = 100 + x + y;
  sp_requantise_chroma(coef, 0, pred, qp, qp);
  for (int x = 0; x < 8; ++x)
    for (int y = 0; y < 8; ++y) EXPECT_EQ(pred[x][y], 0);
}

namespace {

// A random 16x16 array of samples: uniform, or (mode 1) only the extremes 0
// and 255, or (mode 2) flat.
void random_samples(std::mt19937& rng, int mode, MacroblockBlock& out) {
  const int flat = static_cast<int>(rng() % 256);
  for (auto& column : out)
    for (int& s : column) s = mode == 0 ? static_cast<int>(rng() % 256) : mode == 1 ? (rng() % 2 ? 255 : 0) : flat;
}

// The residual array of the SP coders: source minus prediction over w x w.
void residual_of(const MacroblockBlock& source, const MacroblockBlock& pred, int ioff, int joff, int w,
                 MacroblockBlock& diff) {
  for (int x = 0; x < w; ++x)
    for (int y = 0; y < w; ++y) diff[x][y] = source[ioff + x][joff + y] - pred[ioff + x][joff + y];
}

// The levels of a single-scan list written back to their positions,
// dequantised at qp, from scan position first on (the decoder's layout).
void levels_to_block(const BlockLevelRuns& lists, int first, int qp, Block4x4& coef) {
  int pos = first;
  for (int e = 0; lists[e][0][0] != 0; ++e) {
    pos += lists[e][1][0];
    const ScanPos& p = SingleScan[pos++];
    coef[p.x][p.y] = dequantise(lists[e][0][0], qp);
  }
}

}  // namespace

TEST(SpCoding, TheDecoderRebuildsWhatTheEncoderCodes) {
  // Random and extreme sources and predictions at random quantiser pairs:
  // the levels the encoder sends reconstruct in the decoder's SP functions
  // to the encoder's samples, luma and chroma; the chroma class and coded
  // bits say what was sent.
  std::mt19937 rng(17);
  for (int i = 0; i < 3000; ++i) {
    MacroblockBlock source, pred, diff{};
    random_samples(rng, static_cast<int>(rng() % 3), source);
    random_samples(rng, static_cast<int>(rng() % 3), pred);
    const int q = static_cast<int>(rng() % kQPCount), qs = static_cast<int>(rng() % kQPCount);

    const int ioff = 4 * static_cast<int>(rng() % 4), joff = 4 * static_cast<int>(rng() % 4);
    residual_of(source, pred, ioff, joff, 4, diff);
    BlockLevelRuns lists;
    fill_lists(lists, kSentinel);
    int cost = 0;
    std::uint8_t recon[4 * 4];
    const int sent = sp_code_luma4x4(diff, pred, ioff, joff, q, qs, lists, cost, recon, 4);
    ASSERT_EQ(sent, lists[0][0][0] != 0 ? 1 : 0);
    ASSERT_EQ(lists[0][0][1], kSentinel);  // the double-scan slot stays unwritten
    Block4x4 coef{}, samples;
    levels_to_block(lists, 0, q, coef);
    sp_reconstruct_luma4x4(coef, pred, ioff, joff, q, qs, samples);
    for (int x = 0; x < 4; ++x)
      for (int y = 0; y < 4; ++y) {
        ASSERT_EQ(recon[4 * y + x], samples[x][y]) << i;
        ASSERT_EQ(diff[x][y], samples[x][y]) << i;
      }

    const int uv = static_cast<int>(rng() % 2), cls_in = static_cast<int>(rng() % 3);
    residual_of(source, pred, 0, 0, 8, diff);
    LevelRunArray level_run;
    fill_all_lists(level_run, kSentinel);
    ChromaDCLevelRuns dc_lists;
    for (auto& entry : dc_lists)
      for (auto& field : entry) field[0] = field[1] = kSentinel;
    int coded_blocks = 0;
    std::uint8_t chroma[8 * 8];
    const int cls = sp_code_chroma(diff, pred, q, qs, uv, cls_in, level_run, dc_lists, coded_blocks, chroma, 8);
    const bool dc_sent = dc_lists[0][0][uv] != 0;
    bool ac_sent = false;
    MacroblockCoefficients mb_coef{};
    for (int k = 0; k < 4; ++k) {
      const int cx = k % 2, cy = k / 2;
      const BlockLevelRuns& ac = level_run[2 * uv + cx][4 + cy];
      ASSERT_EQ((coded_blocks >> (16 + 4 * uv + 2 * cy + cx)) & 1, dc_sent || ac[0][0][0] != 0 ? 1 : 0);
      ac_sent = ac_sent || ac[0][0][0] != 0;
      levels_to_block(ac, 1, ChromaQPTable[q], mb_coef[2 * uv + cx][4 + cy]);
    }
    ASSERT_EQ(coded_blocks & ~(0xF << (16 + 4 * uv)), 0);
    ASSERT_EQ(cls, ac_sent ? 2 : dc_sent ? std::max(cls_in, 1) : cls_in);
    for (int e = 0, k = 0; dc_lists[e][0][uv] != 0; ++e) {
      k += dc_lists[e][1][uv];
      mb_coef[2 * uv + k % 2][4 + k / 2][0][0] = dc_lists[e][0][uv];  // the decoder keeps DC levels
      ++k;
    }
    MacroblockBlock chroma_pred;
    std::copy(&pred[0][0], &pred[0][0] + 16 * 16, &chroma_pred[0][0]);
    sp_requantise_chroma(mb_coef, 2 * uv, chroma_pred, q, qs);
    for (int k = 0; k < 4; ++k) {
      const int cx = k % 2, cy = k / 2;
      inverse_transform4x4(mb_coef[2 * uv + cx][4 + cy], chroma_pred, 4 * cx, 4 * cy, samples);
      for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 4; ++y) ASSERT_EQ(chroma[8 * (4 * cy + y) + 4 * cx + x], samples[x][y]) << i;
    }
  }
}

TEST(SpCoding, LevelsCarryTheSourceAtFineQuantisers) {
  // At qp = qp_sp = 0 the reconstruction follows the source, not the
  // prediction: two roundings of at most 5/6 and 1/2 of a level step
  // (3881 / 2^20 per unit of the inverse's basis weights, at most 2500 per
  // sample) bound each error by 2500 x 4/3 x 3881 / 2^20 < 13; on average
  // it stays below a sample.
  std::mt19937 rng(23);
  std::int64_t error_sum = 0, count = 0;
  for (int i = 0; i < 2000; ++i) {
    MacroblockBlock source, pred, diff{};
    random_samples(rng, 0, source);
    random_samples(rng, 0, pred);
    residual_of(source, pred, 0, 0, 4, diff);
    BlockLevelRuns lists;
    int cost = 0;
    std::uint8_t recon[16];
    sp_code_luma4x4(diff, pred, 0, 0, 0, 0, lists, cost, recon, 4);
    for (int x = 0; x < 4; ++x)
      for (int y = 0; y < 4; ++y) {
        const int error = std::abs(recon[4 * y + x] - source[x][y]);
        ASSERT_LT(error, 13);
        error_sum += error;
        ++count;
      }
  }
  EXPECT_LT(static_cast<double>(error_sum) / static_cast<double>(count), 1.0);
}

TEST(SpCoding, ASourceEqualToItsPredictionSendsNothingAtEqualQuantisers) {
  // Whatever the quantiser, the block is its copy; a flat prediction at
  // quantiser 0 stays itself.
  std::mt19937 rng(29);
  for (int q = 0; q < kQPCount; ++q)
    for (int mode = 0; mode < 3; ++mode) {
      MacroblockBlock pred, diff{};
      random_samples(rng, mode, pred);
      BlockLevelRuns lists;
      int cost = 0;
      std::uint8_t recon[16];
      EXPECT_EQ(sp_code_luma4x4(diff, pred, 8, 4, q, q, lists, cost, recon, 4), 0) << q;
      EXPECT_EQ(cost, 0);
      EXPECT_EQ(lists[0][0][0], 0);
      Block4x4 copied;
      sp_copy_luma4x4(pred, 8, 4, q, copied);
      for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 4; ++y) {
          ASSERT_EQ(recon[4 * y + x], copied[x][y]) << q;
          if (mode == 2 && q == 0) {
            ASSERT_EQ(copied[x][y], pred[0][0]);
          }
        }
    }
}

TEST(SpCoding, LumaCostAndChromaClass) {
  // Flat prediction 100, flat sources at qp 28 and qp_sp 27: 120 sends one
  // DC level 1 (cost 3 at run 0), 160 a larger one (the cost that keeps the
  // block). In chroma a flat offset sends DC only, a pattern of zero mean
  // AC only.
  MacroblockBlock pred;
  for (auto& column : pred)
    for (int& s : column) s = 100;
  const struct {
    int value;
    int cost;
  } luma[] = {{100, 0}, {120, 3}, {160, kCostLargeLevel}};
  for (const auto& c : luma) {
    MacroblockBlock diff{};
    for (int x = 0; x < 4; ++x)
      for (int y = 0; y < 4; ++y) diff[x][y] = c.value - 100;
    BlockLevelRuns lists;
    int cost = 5;
    std::uint8_t recon[16];
    EXPECT_EQ(sp_code_luma4x4(diff, pred, 0, 0, 28, 27, lists, cost, recon, 4), c.cost > 0 ? 1 : 0) << c.value;
    EXPECT_EQ(cost, 5 + c.cost) << c.value;
  }

  const struct {
    const char* name;
    int value;    // flat source
    bool ac;      // columns value - 20, value + 20 in the left two blocks
    int cls_in, cls_out;
    int coded_blocks;  // of V
  } chroma[] = {
      {"nothing", 100, false, 0, 0, 0},
      {"nothing keeps the class", 100, false, 2, 2, 0},
      {"DC only", 130, false, 0, 1, 0xF << 20},
      {"DC only keeps the AC class of U", 130, false, 2, 2, 0xF << 20},
      {"AC only", 100, true, 0, 2, 0x5 << 20},
      {"AC only after a DC-only U", 100, true, 1, 2, 0x5 << 20},
  };
  for (const auto& c : chroma) {
    MacroblockBlock diff{};
    for (int x = 0; x < 8; ++x)
      for (int y = 0; y < 8; ++y) diff[x][y] = c.value + (c.ac && x < 4 ? (x < 2 ? -20 : 20) : 0) - 100;
    LevelRunArray level_run;
    ChromaDCLevelRuns dc_lists;
    int coded_blocks = 0;
    std::uint8_t recon[64];
    EXPECT_EQ(sp_code_chroma(diff, pred, 28, 27, 1, c.cls_in, level_run, dc_lists, coded_blocks, recon, 8),
              c.cls_out)
        << c.name;
    EXPECT_EQ(coded_blocks, c.coded_blocks) << c.name;
  }
}
