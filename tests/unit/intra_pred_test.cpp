#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "common/intra_pred.h"

using namespace h26l;

namespace {

// A picture plane sized exactly, so that any read outside it is a heap
// overflow under the address sanitizer.
struct Picture {
  int width;
  int height;
  std::vector<std::uint8_t> samples;
  Picture(int w, int h, std::uint8_t fill = 0) : width(w), height(h), samples(static_cast<std::size_t>(w * h), fill) {}
  std::uint8_t& at(int x, int y) { return samples[static_cast<std::size_t>(y * width + x)]; }
  const std::uint8_t* data() const { return samples.data(); }
};

// Rows of a 4x4 block as written on paper: rows[y][x].
using Rows4 = int[4][4];

void expect_block(const Block4x4& got, const Rows4& rows, const char* what) {
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(got[x][y], rows[y][x]) << what << " at (" << x << ", " << y << ")";
}

// The 4x4 block at (4, 4) of an 8x8 picture with the upper edge
// 47 60 39 16, the left edge 119 176 147 192 and the corner 12. The values
// make every rounded sum below land where a wrong rounding would show.
Picture edge_picture() {
  Picture p(8, 8, 200);
  const int up[4] = {47, 60, 39, 16};
  const int left[4] = {119, 176, 147, 192};
  for (int i = 0; i < 4; ++i) {
    p.at(4 + i, 3) = static_cast<std::uint8_t>(up[i]);
    p.at(3, 4 + i) = static_cast<std::uint8_t>(left[i]);
  }
  p.at(3, 3) = 12;
  return p;
}

}  // namespace

TEST(Intra4x4, EachModeMatchesHandComputedBlock) {
  struct Case {
    int mode;
    bool up;
    bool left;
    Rows4 rows;
  };
  const Case cases[] = {
      // DC: (162 + 634 + 4) / 8, (162 + 2) / 4, (634 + 2) / 4.
      {0, true, true, {{100, 100, 100, 100}, {100, 100, 100, 100}, {100, 100, 100, 100}, {100, 100, 100, 100}}},
      {0, true, false, {{41, 41, 41, 41}, {41, 41, 41, 41}, {41, 41, 41, 41}, {41, 41, 41, 41}}},
      {0, false, true, {{159, 159, 159, 159}, {159, 159, 159, 159}, {159, 159, 159, 159}, {159, 159, 159, 159}}},
      // Diagonal from the upper row: averages 53, 49, 27 and edge samples.
      {1, true, true, {{53, 49, 27, 16}, {60, 39, 16, 16}, {49, 27, 16, 16}, {39, 16, 16, 16}}},
      {2, true, true, {{47, 60, 39, 16}, {47, 60, 39, 16}, {47, 60, 39, 16}, {47, 60, 39, 16}}},
      // Diagonal from both edges: D(3..-3) = 39 52 42 48 107 155 166 along x - y.
      {3, true, true, {{48, 42, 52, 39}, {107, 48, 42, 52}, {155, 107, 48, 42}, {166, 155, 107, 48}}},
      {4, true, true, {{119, 119, 119, 119}, {176, 176, 176, 176}, {147, 147, 147, 147}, {192, 192, 192, 192}}},
      // Diagonal from the left column: mode 1 transposed over the left edge
      // (averages 147, 161, 169).
      {5, true, true, {{147, 176, 161, 147}, {161, 147, 169, 192}, {169, 192, 192, 192}, {192, 192, 192, 192}}},
  };
  const Picture pic = edge_picture();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " up " << c.up << " left " << c.left);
    Block4x4 all[kIntra4x4ModeCount];
    predict_intra4x4_modes(pic.data(), pic.width, 4, 4, c.up, c.left, all);
    expect_block(all[c.mode], c.rows, "all modes");

    // The single-mode predictor writes the same block at its offset.
    MacroblockBlock mb{};
    ASSERT_TRUE(predict_intra4x4(pic.data(), pic.width, 4, 4, c.up, c.left, c.mode, mb, 8, 4));
    Block4x4 one;
    for (int x = 0; x < 4; ++x)
      for (int y = 0; y < 4; ++y) one[x][y] = mb[8 + x][4 + y];
    expect_block(one, c.rows, "one mode");
  }
}

TEST(Intra4x4, FirstBlockOfPicturePredicts128AndAdmitsOnlyDC) {
  const Picture pic(16, 16, 7);
  Block4x4 all[kIntra4x4ModeCount];
  predict_intra4x4_modes(pic.data(), pic.width, 0, 0, false, false, all);
  const Rows4 flat128 = {{128, 128, 128, 128}, {128, 128, 128, 128}, {128, 128, 128, 128}, {128, 128, 128, 128}};
  expect_block(all[0], flat128, "DC");
  EXPECT_TRUE(intra4x4_mode_admitted(0, false, false));
  for (int mode = 1; mode < kIntra4x4ModeCount; ++mode) EXPECT_FALSE(intra4x4_mode_admitted(mode, false, false));
}

TEST(Intra4x4, ModeAdmissionFollowsTheEdges) {
  // Admitted modes per (up, left), as bit masks of modes 0..5.
  struct Case {
    bool up;
    bool left;
    int mask;
  };
  const Case cases[] = {{false, false, 0b000001}, {true, false, 0b000101}, {false, true, 0b010001},
                        {true, true, 0b111111}};
  for (const Case& c : cases)
    for (int mode = 0; mode < kIntra4x4ModeCount; ++mode)
      EXPECT_EQ(intra4x4_mode_admitted(mode, c.up, c.left), ((c.mask >> mode) & 1) != 0)
          << "mode " << mode << " up " << c.up << " left " << c.left;
  EXPECT_FALSE(intra4x4_mode_admitted(6, true, true));
}

TEST(IntraPrediction, MissingEdgesAreNeverReadAndCountAs128) {
  // Every mode at the picture's top-left corner, with the edges claimed
  // available as a corrupt stream could make them: nothing outside the
  // picture is read (the sanitizer would report it) and the missing samples
  // are 128.
  const Picture pic(16, 16, 9);
  for (int mode = 0; mode < kIntra4x4ModeCount; ++mode) {
    MacroblockBlock pred{};
    ASSERT_TRUE(predict_intra4x4(pic.data(), pic.width, 0, 0, true, true, mode, pred, 0, 0));
    for (int x = 0; x < 4; ++x)
      for (int y = 0; y < 4; ++y) EXPECT_EQ(pred[x][y], 128) << "4x4 mode " << mode;
  }
  for (int mode = 0; mode < kIntra16x16ModeCount; ++mode) {
    MacroblockBlock pred{};
    ASSERT_TRUE(predict_intra16x16(pic.data(), pic.width, 0, 0, true, true, mode, pred));
    for (int x = 0; x < 16; ++x)
      for (int y = 0; y < 16; ++y) EXPECT_EQ(pred[x][y], 128) << "16x16 mode " << mode;
  }
  MacroblockBlock chroma{};
  predict_chroma_dc(pic.data(), pic.width, 0, 0, true, true, chroma);
  for (int x = 0; x < 8; ++x)
    for (int y = 0; y < 8; ++y) EXPECT_EQ(chroma[x][y], 128);

  // A block on the left border claimed to have both edges: the left column
  // and the corner (which would wrap to the row above) count as 128.
  Picture border(16, 16, 9);
  for (int x = 0; x < 16; ++x) border.at(x, 3) = 40;
  MacroblockBlock diag{};
  ASSERT_TRUE(predict_intra4x4(border.data(), border.width, 0, 4, true, true, 3, diag, 0, 0));
  EXPECT_EQ(diag[1][0], (128 + 2 * 40 + 40 + 2) / 4);
  EXPECT_EQ(diag[0][0], (128 + 2 * 128 + 40 + 2) / 4);

  // A block in the top row whose left edge exists: vertical takes 128 for
  // the missing upper row, horizontal the real left samples.
  Picture row(16, 16, 0);
  for (int y = 0; y < 4; ++y) row.at(3, y) = static_cast<std::uint8_t>(40 + y);
  MacroblockBlock pred{};
  ASSERT_TRUE(predict_intra4x4(row.data(), row.width, 4, 0, false, true, 2, pred, 0, 0));
  EXPECT_EQ(pred[2][3], 128);
  ASSERT_TRUE(predict_intra4x4(row.data(), row.width, 4, 0, false, true, 4, pred, 0, 0));
  EXPECT_EQ(pred[2][3], 43);
}

TEST(IntraPrediction, IllegalModesWriteNothing) {
  const Picture pic(16, 16, 50);
  MacroblockBlock pred{};
  pred[0][0] = -5;
  for (int mode : {-1, 6, 1000}) EXPECT_FALSE(predict_intra4x4(pic.data(), pic.width, 4, 4, true, true, mode, pred, 0, 0));
  for (int mode : {-1, 4}) EXPECT_FALSE(predict_intra16x16(pic.data(), pic.width, 0, 0, false, false, mode, pred));
  EXPECT_EQ(pred[0][0], -5);
}

TEST(Intra16x16, PlaneOfFlatAreaIsFlat) {
  for (int v : {0, 77, 255}) {
    const Picture pic(32, 32, static_cast<std::uint8_t>(v));
    MacroblockBlock modes[kIntra16x16ModeCount];
    predict_intra16x16_modes(pic.data(), pic.width, 16, 16, true, true, modes);
    for (int x = 0; x < 16; ++x)
      for (int y = 0; y < 16; ++y) ASSERT_EQ(modes[3][x][y], v) << "value " << v << " at (" << x << ", " << y << ")";
  }
}

TEST(Intra16x16, PlaneSlopesTruncateTowardZeroAndClip) {
  // Falling ramp 200 - 2x - 3y: H = -816, V = -1224, so b = 5 (-204) / 16 =
  // -63 and c = 5 (-306) / 16 = -95 (a floor would give -64, -96);
  // a = 16 (93 + 77) = 2720. At (15, 15): (2720 - 504 - 760 + 16) / 32 = 46.
  Picture ramp(32, 32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) ramp.at(x, y) = static_cast<std::uint8_t>(200 - 2 * x - 3 * y);
  MacroblockBlock pred;
  ASSERT_TRUE(predict_intra16x16(ramp.data(), ramp.width, 16, 16, true, true, 3, pred));
  EXPECT_EQ(pred[0][0], 120);  // (2720 + 441 + 665 + 16) / 32
  EXPECT_EQ(pred[15][15], 46);

  // An upper edge 0 on its left half and 255 on its right half, a left edge
  // of 0: b = 5 (9180 / 4) / 16 = 717, c = 0, a = 16 x 255. The plane runs
  // from below 0 to above 255 along x and is clipped at both ends.
  Picture step(32, 32);
  for (int x = 24; x < 32; ++x) step.at(x, 15) = 255;
  ASSERT_TRUE(predict_intra16x16(step.data(), step.width, 16, 16, true, true, 3, pred));
  for (int y = 0; y < 16; ++y) {
    EXPECT_EQ(pred[0][y], 0);     // (4080 - 5019 + 16) / 32 < 0
    EXPECT_EQ(pred[7][y], 128);   // (4080 + 16) / 32
    EXPECT_EQ(pred[15][y], 255);  // (4080 + 5736 + 16) / 32 = 307
  }
}

TEST(Intra16x16, EdgeAndDCModes) {
  Picture pic(32, 32, 0);
  for (int i = 0; i < 16; ++i) {
    pic.at(16 + i, 15) = static_cast<std::uint8_t>(i);       // upper edge 0..15, sum 120
    pic.at(15, 16 + i) = static_cast<std::uint8_t>(100 + i);  // left edge 100..115, sum 1720
  }
  MacroblockBlock modes[kIntra16x16ModeCount];
  predict_intra16x16_modes(pic.data(), pic.width, 16, 16, true, true, modes);
  EXPECT_EQ(modes[0][5][9], 5);
  EXPECT_EQ(modes[1][5][9], 109);
  EXPECT_EQ(modes[2][3][3], (120 + 1720 + 16) / 32);

  struct DCCase {
    bool up;
    bool left;
    int dc;
  };
  for (const DCCase& c : {DCCase{true, false, (120 + 8) / 16}, DCCase{false, true, (1720 + 8) / 16},
                          DCCase{false, false, 128}}) {
    MacroblockBlock pred;
    ASSERT_TRUE(predict_intra16x16(pic.data(), pic.width, 16, 16, c.up, c.left, 2, pred));
    EXPECT_EQ(pred[0][0], c.dc);
    EXPECT_EQ(pred[15][15], c.dc);
  }

  // Admission: DC always, vertical with the upper edge, horizontal with the
  // left, plane with both.
  EXPECT_TRUE(intra16x16_mode_admitted(2, false, false));
  EXPECT_FALSE(intra16x16_mode_admitted(0, false, true));
  EXPECT_TRUE(intra16x16_mode_admitted(0, true, false));
  EXPECT_FALSE(intra16x16_mode_admitted(1, true, false));
  EXPECT_TRUE(intra16x16_mode_admitted(1, false, true));
  EXPECT_FALSE(intra16x16_mode_admitted(3, true, false));
  EXPECT_TRUE(intra16x16_mode_admitted(3, true, true));
}

TEST(ChromaDC, QuadrantsFollowTheAvailableEdges) {
  // 8x8 block at (8, 8) of a 16x16 chroma plane with edge sums su0 = 40,
  // su1 = 200, sl0 = 400, sl1 = 800.
  Picture pic(16, 16, 0);
  for (int i = 0; i < 4; ++i) {
    pic.at(8 + i, 7) = 10;
    pic.at(12 + i, 7) = 50;
    pic.at(7, 8 + i) = 100;
    pic.at(7, 12 + i) = 200;
  }
  struct Case {
    bool up;
    bool left;
    int tl, tr, bl, br;
  };
  const Case cases[] = {
      {true, true, (40 + 400 + 4) / 8, (200 + 2) / 4, (800 + 2) / 4, (200 + 800 + 4) / 8},
      {true, false, 10, 50, 10, 50},
      {false, true, 100, 100, 200, 200},
      {false, false, 128, 128, 128, 128},
  };
  for (const Case& c : cases) {
    MacroblockBlock pred{};
    predict_chroma_dc(pic.data(), pic.width, 8, 8, c.up, c.left, pred);
    const int quadrant[2][2] = {{c.tl, c.bl}, {c.tr, c.br}};  // [qx][qy]
    for (int x = 0; x < 8; ++x)
      for (int y = 0; y < 8; ++y)
        ASSERT_EQ(pred[x][y], quadrant[x / 4][y / 4]) << "up " << c.up << " left " << c.left << " at (" << x << ", " << y << ")";
  }
}
