/*
 * Checks the motion vector predictor and the rule that decides which neighbouring macroblocks it
 * may use. For each table entry, Field writes up to four neighbours into a reference map and two
 * differently ordered vector arrays, and PredictMotionVector is run once on each array through
 * MvFieldRef. Both runs must give the same expected vector. The second test feeds slice numbers to
 * MvPredictionAvailability, which yields the kind of flags the first test sets by hand.
 */
#include <gtest/gtest.h>

#include <vector>

#include "common/mv_predict.h"

using namespace h26l;

namespace {

// A picture of 3 x 2 macroblocks: 12 x 8 4x4 blocks.
constexpr int kCols = 12;
constexpr int kRows = 8;

// Reference index and vector of one 4x4 block.
struct Neighbour {
  int ref;
  int mv_x, mv_y;
};
// Reference -1 matches no reference searched for. It does not make the neighbour unavailable; that
// is decided by the flags and the block's position.
constexpr Neighbour kNone{-1, 0, 0};

// The four neighbours the predictor may read, written into the maps of both
// layouts around the block.
struct Field {
  Array2D<int> ref_map;
  Array3D<int> component_major;  // [component][row][column + 4]
  Array3D<int> column_major;     // [column + 4][row][component]
  // Cells that no case sets keep reference -1 and so cannot match by accident.
  Field() {
    get_mem2Dint(ref_map, kRows, kCols);
    ref_map.fill(-1);
    get_mem3Dint(component_major, 2, kRows, kCols + 4);
    get_mem3Dint(column_major, kCols + 4, kRows, 2);
  }
  // Writes the same vector to both layouts, so a difference between the two runs can only come
  // from how they are read. The vector arrays have 4 extra columns in front; ref_map has none.
  void set(int col, int row, const Neighbour& n) {
    ref_map[row][col] = n.ref;
    component_major[0][row][col + 4] = n.mv_x;
    component_major[1][row][col + 4] = n.mv_y;
    column_major[col + 4][row][0] = n.mv_x;
    column_major[col + 4][row][1] = n.mv_y;
  }
};

// x, y, w and h are in samples inside the macroblock; the neighbours are 4x4 blocks touching the
// block's corners.
struct Case {
  const char* name;
  int mb_col, mb_row;
  MbAvailability available;
  int x, y, w, h, ref;
  Neighbour a, b, c, d;  // left, above, above-right, above-left of the block
  int want_x, want_y;
};

}  // namespace

TEST(MvPredict, NeighbourRulesInBothVectorLayouts) {
  const MbAvailability all{true, true, true, true};
  const MbAvailability none{};
  const MbAvailability left_only{true, false, false, false};
  const MbAvailability no_up_right{true, true, true, false};
  // Blocks split in two try one preferred neighbour first, and fall back when it lacks the
  // reference. Otherwise a single neighbour with the reference gives its vector, and any other
  // number of matches gives the median of each component. For (1, 10), (4, -2) and (7, 3) that is
  // (4, 3), which none of them holds. When above-right cannot be used, above-left takes its place;
  // in the last case reading the (60, 60) block would be wrong, although it is stored in the map.
  const Case cases[] = {
      {"first macroblock of a slice predicts zero whatever its surroundings hold", 1, 1, none, 0, 0, 16, 16, 0,
       {0, 5, 6}, {0, 7, 8}, {0, 9, 10}, {0, 1, 2}, 0, 0},
      {"no upper neighbour: the left vector, whatever its reference", 1, 0, left_only, 0, 0, 16, 16, 0,
       {2, 3, -4}, kNone, kNone, kNone, 3, -4},
      {"a single neighbour with the reference gives its vector", 1, 1, all, 0, 0, 16, 16, 1, {1, 3, 4}, {0, 8, 8},
       {2, -8, -8}, kNone, 3, 4},
      {"only the above-right block has the reference", 1, 1, all, 0, 0, 16, 16, 2, {1, 3, 4}, {0, 8, 8},
       {2, -6, 1}, kNone, -6, 1},
      {"two neighbours share the reference: median, not one of them", 1, 1, all, 0, 0, 16, 16, 0, {0, 1, 10},
       {0, 4, -2}, {1, 7, 3}, kNone, 4, 3},
      {"three share it: median", 1, 1, all, 0, 0, 16, 16, 0, {0, -9, 0}, {0, 2, 5}, {0, 6, -1}, kNone, 2, 0},
      {"no neighbour has it: median of all three", 1, 1, all, 0, 0, 16, 16, 3, {0, -9, 0}, {1, 2, 5}, {2, 6, -1},
       kNone, 2, 0},
      {"above-right outside the picture: the above-left block stands in", 2, 1, no_up_right, 0, 0, 16, 16, 0,
       {1, 1, 1}, {1, 2, 2}, {0, 50, 50}, {0, -7, 9}, -7, 9},
      {"8x4 at x = 8 takes the left block although all three match", 1, 1, all, 8, 4, 8, 4, 0, {0, 1, 1},
       {0, 5, 5}, kNone, {0, 9, 9}, 1, 1},
      {"4x8 at y = 8 takes the block above although all three match", 1, 1, all, 4, 8, 4, 8, 0, {0, 1, 1},
       {0, 5, 5}, {0, 9, 9}, kNone, 5, 5},
      {"8x4 at x = 0 follows the median", 1, 1, all, 0, 4, 8, 4, 0, {0, 1, 1}, {0, 5, 5}, {0, 9, 9}, kNone, 5, 5},
      {"8x16 right block takes the above-right block", 1, 1, all, 8, 0, 8, 16, 0, {0, 1, 1}, {0, 5, 5}, {0, 9, 9},
       kNone, 9, 9},
      {"8x16 left block takes the left block", 1, 1, all, 0, 0, 8, 16, 0, {0, 1, 1}, {0, 5, 5}, {0, 9, 9}, kNone, 1,
       1},
      {"16x8 upper block takes the block above", 1, 1, all, 0, 0, 16, 8, 0, {0, 1, 1}, {0, 5, 5}, {0, 9, 9}, kNone,
       5, 5},
      {"16x8 lower block takes the left block", 1, 1, all, 0, 8, 16, 8, 0, {0, 1, 1}, {0, 5, 5}, kNone, {0, 9, 9},
       1, 1},
      {"16x8 lower block without a matching left block: median", 1, 1, all, 0, 8, 16, 8, 0, {1, 1, 1}, {0, 5, 5},
       kNone, {0, 9, 9}, 5, 5},
      {"inside block at the right edge of the macroblock: C is the block above-left", 1, 1, all, 12, 4, 4, 4, 0,
       {1, 0, 0}, {1, 0, 0}, {0, 60, 60}, {0, 3, -3}, 3, -3},
  };
  for (const Case& c : cases) {
    // A fresh field for each case, so no neighbour of an earlier one remains.
    Field field;
    // Position in 4x4 blocks: macroblock 1 with x = 8 gives column 4 + 2 = 6.
    const int bx = 4 * c.mb_col + c.x / 4;
    const int by = 4 * c.mb_row + c.y / 4;
    if (bx > 0) field.set(bx - 1, by, c.a);
    if (by > 0) field.set(bx, by - 1, c.b);
    // In macroblock column 2 a 16-wide block gives 8 + 4 = 12 = kCols, so the (50, 50) neighbour
    // of that case is not written at all.
    if (by > 0 && bx + c.w / 4 < kCols) field.set(bx + c.w / 4, by - 1, c.c);
    if (by > 0 && bx > 0) field.set(bx - 1, by - 1, c.d);
    for (bool component_major : {true, false}) {
      const MvFieldRef mv = component_major ? MvFieldRef::ComponentMajor(field.component_major)
                                            : MvFieldRef::ColumnMajor(field.column_major);
      int pred[2] = {99, 99};
      PredictMotionVector(pred, field.ref_map, mv, c.ref, 4 * c.mb_col, 4 * c.mb_row, c.x, c.y, c.w, c.h,
                          c.available);
      EXPECT_EQ(pred[0], c.want_x) << c.name << (component_major ? "" : " (column-major)");
      EXPECT_EQ(pred[1], c.want_y) << c.name << (component_major ? "" : " (column-major)");
    }
  }
}

TEST(MvPredict, AvailabilityFollowsSliceNumbersAndPictureEdges) {
  // 3 macroblocks a row, 3 rows; slice 1 starts at macroblock 4.
  const std::vector<int> slices = {0, 0, 0, 0, 1, 1, 1, 1, 1};
  struct Case {
    int mb_col, mb_row;
    bool left, up, up_left, up_right;
  };
  // A neighbour counts when it lies in the picture and in the same slice. The column must be
  // checked apart from the slice number: for macroblock 8 at the right edge, 8 - 3 + 1 = 6 is in
  // slice 1 too but starts the current row, and for macroblock 6 at the left edge, number 5 is in
  // slice 1 but ends the row above.
  const Case cases[] = {
      {0, 0, false, false, false, false},  // picture corner
      {1, 1, false, false, false, false},  // first macroblock of slice 1
      {2, 1, true, false, false, false},   // upper neighbours in slice 0
      {0, 2, false, false, false, true},   // left edge, above in slice 0, above-right in slice 1
      {1, 2, true, true, false, true},     // above-left in slice 0
      {2, 2, true, true, true, false},     // right edge: no upper-right
      {1, 0, true, false, false, false},   // top row
  };
  for (const Case& c : cases) {
    const MbAvailability a = MvPredictionAvailability(slices.data(), c.mb_col, c.mb_row, 3);
    EXPECT_EQ(a.left, c.left) << c.mb_col << "," << c.mb_row;
    EXPECT_EQ(a.up, c.up) << c.mb_col << "," << c.mb_row;
    EXPECT_EQ(a.up_left, c.up_left) << c.mb_col << "," << c.mb_row;
    EXPECT_EQ(a.up_right, c.up_right) << c.mb_col << "," << c.mb_row;
  }
}
