// Concealment: the segments and conditions of a picture, element
// substitution, and the intra and inter concealment of lost macroblocks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <string>
#include <vector>

#include "common/uvlc_decode.h"
#include "decoder/erc.h"
#include "decoder/erc_picture.h"
#include "decoder/image.h"
#include "decoder/picture.h"
#include "decoder_test_stream.h"

using namespace dec;
using namespace dec_test;

namespace {

constexpr int kQcifWidth = 176;
constexpr int kQcifMbs = 99;

// A state for one QCIF picture.
std::unique_ptr<ConcealmentState> qcif_state(int segment_count = 396) {
  std::unique_ptr<ConcealmentState> state = ercOpen();
  ercReset(state.get(), kQcifMbs, segment_count);
  return state;
}

void add_segment(ConcealmentState* state, int first, int last, bool lost, int width = kQcifWidth) {
  ercBeginSegment(first, first == 0 ? 0 : -1, 0, state);
  ercEndSegment(last, -1, 0, state);
  if (lost)
    ercMarkSegmentLost(first, width, state);
  else
    ercMarkSegmentReceived(first, width, state);
}

// The condition of every luma 8x8 block, U and V block of macroblock mb.
std::vector<int> conditions_of(const ConcealmentState* state, int mb, int width = kQcifWidth) {
  const int i = erc_luma_block_index(mb, width);
  const int row = width / 8;
  return {state->yCondition[i],           state->yCondition[i + 1], state->yCondition[i + row],
          state->yCondition[i + row + 1], state->uCondition[mb],    state->vCondition[mb]};
}

std::vector<int> all(int condition) { return std::vector<int>(6, condition); }

}  // namespace

TEST(ConcealmentSegments, SegmentsMarkTheirOwnMacroblocksAfterAOneMacroblockFirstSliceAndWhenTheyOverlap) {
  // A first slice of macroblock 0 alone ends at macroblock 0: later marks
  // must find their own segments, not that one.
  auto state = qcif_state();
  add_segment(state.get(), 0, 0, false);
  add_segment(state.get(), 1, 50, true);
  add_segment(state.get(), 51, 98, false);
  EXPECT_EQ(conditions_of(state.get(), 0), all(ConditionReceived));
  for (const int mb : {1, 11, 50}) EXPECT_EQ(conditions_of(state.get(), mb), all(ConditionLost)) << mb;
  for (const int mb : {51, 98}) EXPECT_EQ(conditions_of(state.get(), mb), all(ConditionReceived)) << mb;
  EXPECT_EQ(state->lost_segments, 1);
  EXPECT_EQ(state->segments[1].corrupted, 1);
  EXPECT_EQ(state->segment_index, 3);

  // A slice decoded over part of the one before it marks all it brought,
  // also the macroblocks beyond the earlier slice.
  state = qcif_state();
  add_segment(state.get(), 0, 50, false);
  add_segment(state.get(), 30, 60, false);
  add_segment(state.get(), 61, 98, true);
  for (const int mb : {0, 30, 50, 51, 60}) EXPECT_EQ(conditions_of(state.get(), mb), all(ConditionReceived)) << mb;
  EXPECT_EQ(conditions_of(state.get(), 61), all(ConditionLost));
}

TEST(ConcealmentSegments, AnOpenSegmentIsClosedByTheNextOneAndMoreSegmentsGrowTheArray) {
  auto state = qcif_state(2);
  // Segment 0 stays open until segment 1 begins.
  ercBeginSegment(0, 0, 0, state.get());
  ercBeginSegment(10, 1, 0, state.get());
  EXPECT_TRUE(state->segments[0].closed);
  EXPECT_EQ(state->segments[0].last_mb, 9);
  EXPECT_TRUE(state->segments[1].open);

  // Seven segments in a picture begun with room for two: 2, 4, then 8.
  ercReset(state.get(), kQcifMbs, 2);
  for (int s = 0; s < 7; ++s) add_segment(state.get(), 10 * s, 10 * s + 9, s % 2 == 1);
  EXPECT_EQ(state->segment_capacity, 8);
  EXPECT_EQ(state->segment_index, 7);
  EXPECT_EQ(state->segments[6].first_mb, 60);
  EXPECT_EQ(conditions_of(state.get(), 35), all(ConditionLost));
  EXPECT_EQ(conditions_of(state.get(), 45), all(ConditionReceived));
  EXPECT_EQ(conditions_of(state.get(), 69), all(ConditionReceived));
  EXPECT_EQ(state->lost_segments, 3);
}

TEST(ConcealmentSegments, MacroblockNumbersOutsideThePictureMarkNothingOutsideTheArrays) {
  auto state = qcif_state();
  add_segment(state.get(), 90, 100000, true);  // runs past the picture
  add_segment(state.get(), -7, -2, false);
  ercMarkSegmentLost(5000, kQcifWidth, state.get());
  ercMarkMacroblockConcealed(-1, -1, kQcifWidth, state.get());
  ercMarkMacroblockConcealed(kQcifMbs, -1, kQcifWidth, state.get());
  EXPECT_EQ(conditions_of(state.get(), 98), all(ConditionLost));
  EXPECT_EQ(conditions_of(state.get(), 89), all(ConditionEmpty));
  // Components one at a time.
  ercMarkMacroblockConcealed(12, 0, kQcifWidth, state.get());
  ercMarkMacroblockConcealed(13, 2, kQcifWidth, state.get());
  EXPECT_EQ(conditions_of(state.get(), 12), (std::vector<int>{2, 2, 2, 2, 0, 0}));
  EXPECT_EQ(conditions_of(state.get(), 13), (std::vector<int>{0, 0, 0, 0, 0, 2}));
}

TEST(ConcealmentSegments, ResetStartsAPictureAndKeepsThePreviousLumaConditions) {
  auto state = qcif_state();
  add_segment(state.get(), 0, 98, false);
  ercReset(state.get(), kQcifMbs, 396);
  EXPECT_EQ(state->prevFrameYCondition[0], ConditionReceived);
  EXPECT_EQ(conditions_of(state.get(), 0), all(ConditionEmpty));
  EXPECT_EQ(state->lost_segments, 0);
  EXPECT_EQ(state->segment_index, 0);
  // A new size reallocates.
  ercReset(state.get(), 396, 396);
  EXPECT_EQ(state->mb_total, 396);
  EXPECT_EQ(state->yCondition.size(), 4u * 396);
}

TEST(ConcealmentSegments, ADisabledStateDoesNothing) {
  auto state = qcif_state();
  ercSetEnabled(state.get(), 0);
  add_segment(state.get(), 0, 98, true);
  EXPECT_EQ(state->lost_segments, 0);
  EXPECT_EQ(conditions_of(state.get(), 0), all(ConditionEmpty));
  ConcealmentFrame frame;
  EXPECT_EQ(ercConcealIntraFrame(&frame, 176, 144, state.get()), 0);
  EXPECT_EQ(ercConcealInterFrame(&frame, nullptr, 176, 144, state.get()), 0);
  EXPECT_EQ(ercConcealIntraFrame(&frame, 176, 144, nullptr), 0);
}

// ---- element concealment ------------------------------------------------------------

namespace {

// What reading one element of each type gives after the losses: the code
// number a substitute reads as, or -1 where the element reads as it came.
std::vector<int> substitutes() {
  std::vector<int> out;
  for (int t = 0; t < h26l::kDecoderElementTypes; ++t) {
    SyntaxElement se;
    se.se_type = t;
    se.bit_len = 7;  // a codeword as read
    se.info = 5;
    out.push_back(GetConcealedElement(&se) ? h26l::CodeNumber(se.bit_len, se.info) : -1);
  }
  return out;
}

}  // namespace

TEST(ElementConcealment, ALostElementFlagsItselfAndTheElementsThatDependOnIt) {
  using namespace h26l;
  const int header = CodeNumber(31, 0);
  struct Case {
    int lost;
    std::vector<int> flagged;
  };
  const std::vector<int> inter = {SE_CBP_INTER, SE_LUM_DC_INTER, SE_CHR_DC_INTER, SE_LUM_AC_INTER, SE_CHR_AC_INTER};
  auto with_inter = [&](std::vector<int> v) {
    v.insert(v.end(), inter.begin(), inter.end());
    return v;
  };
  const Case cases[] = {
      {SE_HEADER, with_inter({SE_HEADER, SE_PTYPE, SE_MBTYPE, SE_REFFRAME, SE_MVD})},
      {SE_PTYPE, with_inter({SE_PTYPE, SE_MBTYPE, SE_REFFRAME, SE_MVD})},
      {SE_MBTYPE, with_inter({SE_MBTYPE, SE_REFFRAME, SE_MVD})},
      {SE_REFFRAME, with_inter({SE_REFFRAME, SE_MVD})},
      {SE_MVD, with_inter({SE_MVD})},
      {SE_INTRAPREDMODE,
       {SE_INTRAPREDMODE, SE_CBP_INTRA, SE_LUM_DC_INTRA, SE_CHR_DC_INTRA, SE_LUM_AC_INTRA, SE_CHR_AC_INTRA}},
      {SE_LUM_DC_INTRA, {SE_LUM_DC_INTRA, SE_CHR_DC_INTRA, SE_LUM_AC_INTRA, SE_CHR_AC_INTRA}},
      {SE_CHR_AC_INTRA, {SE_CHR_AC_INTRA}},
      {SE_LUM_AC_INTER, {SE_LUM_AC_INTER, SE_CHR_AC_INTER}},
      {SE_DELTA_QUANT, {SE_DELTA_QUANT}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(element_type_name(c.lost));
    ResetElementConcealment();
    testing::internal::CaptureStdout();
    SetElementConcealment(c.lost);
    SetElementConcealment(c.lost);  // once a slice
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              std::string("Error concealment on element ") + element_type_name(c.lost) + "\n");
    std::vector<int> expected(kDecoderElementTypes, -1);
    for (const int t : c.flagged)
      expected[static_cast<std::size_t>(t)] = t == SE_HEADER ? header : t == SE_CBP_INTRA ? 3 : 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(substitutes(), expected);
    EXPECT_EQ(substitutes(), expected);  // for the rest of the slice
    const std::string trace = testing::internal::GetCapturedStdout();
    EXPECT_NE(trace.find(std::string("TRACE: get concealed element for ") + element_type_name(c.flagged[0]) + "!!!\n"),
              std::string::npos);
  }
  ResetElementConcealment();
  EXPECT_EQ(substitutes(), std::vector<int>(kDecoderElementTypes, -1));
}

TEST(ElementConcealment, BFrameAndEndElementsWithoutACodewordReadAsCodeNumberZero) {
  using namespace h26l;
  for (const int type : {SE_BFRAME, SE_EOS}) {
    SCOPED_TRACE(element_type_name(type));
    ResetElementConcealment();
    testing::internal::CaptureStdout();
    SetElementConcealment(type);
    SetElementConcealment(type);  // every time
    std::vector<int> expected(kDecoderElementTypes, -1);
    expected[static_cast<std::size_t>(type)] = 0;
    EXPECT_EQ(substitutes(), expected);
    // The next element of the type reads as it came.
    EXPECT_EQ(substitutes(), std::vector<int>(kDecoderElementTypes, -1));
    const std::string name = element_type_name(type);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error concealment on element " + name +
                                                          "\nError concealment on element " + name +
                                                          "\nTRACE: get concealed element for " + name + "!!!\n");
  }
  ResetElementConcealment();
}

// ---- intra concealment --------------------------------------------------------------

namespace {

// A picture one macroblock wide: the luma sample of each macroblock row.
struct Column {
  std::vector<int> conditions;  // per macroblock, top down
  std::vector<int> values;      // luma and chroma value of the received macroblocks
};

// Conceals an I picture of one column; the luma samples of row i of
// macroblock mb are at result[mb][i] (the rows of a concealed macroblock
// are uniform across).
std::vector<std::vector<int>> conceal_column(const Column& c) {
  const int rows = static_cast<int>(c.conditions.size());
  auto state = ercOpen();
  ercReset(state.get(), rows, 396);
  std::vector<byte> y(16u * 16 * rows), u(8u * 8 * rows), v(8u * 8 * rows);
  for (int mb = 0; mb < rows; ++mb) {
    for (int i = 0; i < 256; ++i) y[256u * mb + i] = static_cast<byte>(c.values[mb]);
    for (int i = 0; i < 64; ++i) u[64u * mb + i] = v[64u * mb + i] = static_cast<byte>(c.values[mb]);
    for (int k = 0; k < 4; ++k) state->yCondition[4u * mb + k] = c.conditions[mb];
    state->uCondition[mb] = state->vCondition[mb] = c.conditions[mb];
  }
  state->lost_segments = 1;
  ConcealmentFrame frame{y.data(), u.data(), v.data()};
  EXPECT_EQ(ercConcealIntraFrame(&frame, 16, 16 * rows, state.get()), 1);
  std::vector<std::vector<int>> out(static_cast<std::size_t>(rows));
  for (int mb = 0; mb < rows; ++mb) {
    for (int i = 0; i < 16; ++i) {
      out[mb].push_back(y[256u * mb + 16u * i]);
      for (int j = 1; j < 16; ++j) EXPECT_EQ(y[256u * mb + 16u * i + j], y[256u * mb + 16u * i]);
    }
    EXPECT_EQ(state->yCondition[4u * mb],
              c.conditions[mb] >= ConditionConcealed ? c.conditions[mb] : ConditionConcealed);
    EXPECT_EQ(u[64u * mb], v[64u * mb]);
  }
  return out;
}

std::vector<int> uniform(int value) { return std::vector<int>(16, value); }

// Row i between an upper row a and a lower row b: weights 16 - i and i + 1.
std::vector<int> between(int a, int b) {
  std::vector<int> rows;
  for (int i = 0; i < 16; ++i) rows.push_back((a * (16 - i) + b * (i + 1)) / 17);
  return rows;
}

}  // namespace

TEST(IntraConcealment, RunsAreFilledFromBothEndsAlternatelyAndFromTheirOnlyEndAtTheEdges) {
  constexpr int R = ConditionReceived, L = ConditionLost, E = ConditionEmpty;
  // Between two received rows, rows 1..4 go 1, 4, 2, 3: 1 and 2 copy the
  // upper row, 4 the lower one, and 3 lies between them.
  auto inner = conceal_column({{R, L, E, L, L, R}, {200, 9, 9, 9, 9, 0}});
  EXPECT_EQ(inner[1], uniform(200));
  EXPECT_EQ(inner[2], uniform(200));
  EXPECT_EQ(inner[3], between(200, 0));
  EXPECT_EQ(inner[4], uniform(0));
  // At the top edge from the bottom up, at the bottom edge from the top down:
  // each macroblock has its neighbour towards the received one.
  auto edges = conceal_column({{L, L, R, L, L}, {9, 9, 50, 9, 9}});
  for (const int mb : {0, 1, 3, 4}) EXPECT_EQ(edges[mb], uniform(50)) << mb;
  // A picture none of whose macroblocks arrived is uniform 127.
  for (const auto& rows : conceal_column({{L, L, L}, {9, 9, 9}})) EXPECT_EQ(rows, uniform(127));
  // Received and concealed ones stay as they are.
  auto kept = conceal_column({{R, ConditionConcealed}, {10, 20}});
  EXPECT_EQ(kept[0], uniform(10));
  EXPECT_EQ(kept[1], uniform(20));
}

TEST(IntraConcealment, EachSampleWeighsItsFourEdgeNeighboursByDistance) {
  // A 3x3-macroblock picture with only the centre lost; the neighbours hold
  // 10 above, 20 to the left, 30 below, 40 to the right.
  auto state = ercOpen();
  ercReset(state.get(), 9, 396);
  std::vector<byte> y(48 * 48, 0), u(24 * 24, 0), v(24 * 24, 0);
  auto fill = [&](int mb, int value) {
    const int x0 = 16 * (mb % 3), y0 = 16 * (mb / 3);
    for (int r = 0; r < 16; ++r)
      for (int c = 0; c < 16; ++c) y[(y0 + r) * 48 + x0 + c] = static_cast<byte>(value);
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 8; ++c)
        u[(y0 / 2 + r) * 24 + x0 / 2 + c] = v[(y0 / 2 + r) * 24 + x0 / 2 + c] = static_cast<byte>(value);
  };
  for (int mb = 0; mb < 9; ++mb) add_segment(state.get(), mb, mb, mb == 4, 48);
  fill(1, 10);
  fill(3, 20);
  fill(7, 30);
  fill(5, 40);
  ConcealmentFrame frame{y.data(), u.data(), v.data()};
  ASSERT_EQ(ercConcealIntraFrame(&frame, 48, 48, state.get()), 1);
  for (int i = 0; i < 16; ++i)
    for (int j = 0; j < 16; ++j) {
      const int expected =
          (10 * (16 - i) + 20 * (16 - j) + 30 * (i + 1) + 40 * (j + 1)) / (16 - i + 16 - j + i + 1 + j + 1);
      ASSERT_EQ(y[(16 + i) * 48 + 16 + j], expected) << i << "," << j;
    }
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) {
      const int expected = (10 * (8 - i) + 20 * (8 - j) + 30 * (i + 1) + 40 * (j + 1)) / 18;
      ASSERT_EQ(u[(8 + i) * 24 + 8 + j], expected) << i << "," << j;
      ASSERT_EQ(v[(8 + i) * 24 + 8 + j], expected) << i << "," << j;
    }
  EXPECT_EQ(conditions_of(state.get(), 4, 48), all(ConditionConcealed));
}

// ---- inter concealment ---------------------------------------------------------------

namespace {

// A QCIF P picture being concealed on the decoder's own buffers: the
// previous picture in buffers.recon_luma/buffers.recon_chroma, references in every slot.
class InterConcealment : public testing::Test {
 protected:
  void SetUp() override {
    img().width = 176;
    img().height = 144;
    img().chroma_width = 88;
    img().chroma_height = 72;
    get_mem4global_buffers(&run_.inp, &img());
    img().ref_slot = 1;
    ercInit(176, 144, 1);
    ercReset(concealment.errorVar, kQcifMbs, 396);
    ercSetImageState(&img());
    concealment.mv_sum_per_mb = 100;
  }
  void TearDown() override {
    ercSetImageState(nullptr);
    ercRelease(concealment.errorVar);
    concealment.mv_sum_per_mb = 0;
  }
  ImageState& img() { return run_.img; }

  // Every plane of the picture and of every reference slot from f(x, y).
  template <class F>
  void fill_all(F&& f) {
    auto fill = [&](Array2D<byte>& plane, int scale) {
      for (int y = 0; y < plane.rows(); ++y)
        for (int x = 0; x < plane.cols(); ++x) plane[y][x] = static_cast<byte>(f(scale * x, scale * y));
    };
    fill(buffers.recon_luma, 1);
    fill(buffers.recon_chroma[0], 2);
    fill(buffers.recon_chroma[1], 2);
    for (int s = 0; s < buffers.ref_luma.planes(); ++s) fill(buffers.ref_luma[s], 1);
    for (Array3D<byte>& slot : buffers.mcef) {
      fill(slot[0], 2);
      fill(slot[1], 2);
    }
  }
  // Macroblock mb as received, predicted as `kind` with vector (x, y) from slot 1.
  void receive(int mb, int kind, int x = 0, int y = 0) {
    add_segment(concealment.errorVar, mb, mb, false);
    for (int i = 0; i < 4; ++i) {
      ConcealmentObject& o = concealment.erc_object_list[4u * mb + i];
      o.region_kind = static_cast<std::uint8_t>(kind);
      o.region_mv[0] = x;
      o.region_mv[1] = y;
      o.region_mv[2] = 1;
    }
  }
  void lose(int first, int last) { add_segment(concealment.errorVar, first, last, true); }
  int conceal() {
    ConcealmentFrame frame{buffers.recon_luma.data(), buffers.recon_chroma[0].data(), buffers.recon_chroma[1].data()};
    return ercConcealInterFrame(&frame, concealment.erc_object_list.data(), 176, 144, concealment.errorVar);
  }
  const ConcealmentObject& first_object(int mb) const { return concealment.erc_object_list[4u * mb]; }

  DecoderRun run_{{}};
};

}  // namespace

TEST_F(InterConcealment, SmallReceivedVectorsKeepThePreviousPictureInLostMacroblocks) {
  struct Case {
    int mv_resolution;
    std::int64_t mv_sum;
    bool kept;
  };
  const Case cases[] = {{0, 7, true}, {0, 8, false}, {1, 15, true}, {1, 16, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mv_sum);
    ercReset(concealment.errorVar, kQcifMbs, 396);
    fill_all([](int x, int y) { return x + 2 * y; });
    for (int s = 0; s < buffers.ref_luma.planes(); ++s) buffers.ref_luma[s].fill(9);  // any trial changes the samples
    img().mv_resolution = c.mv_resolution;
    concealment.mv_sum_per_mb = c.mv_sum;
    receive(0, RegionInter, 4, 4);
    lose(1, 98);
    ASSERT_EQ(conceal(), 1);
    EXPECT_EQ(buffers.recon_luma[16][16] == static_cast<byte>(16 + 32), c.kept);
    if (c.kept) EXPECT_EQ(first_object(50).region_kind, RegionCopy);
    EXPECT_EQ(conditions_of(concealment.errorVar, 50), all(ConditionConcealed));
  }
}

TEST_F(InterConcealment, WithoutUsableNeighboursTheZeroVectorIsTaken) {
  fill_all([](int x, int y) { return (x * 3 + y * 5) & 0xFF; });
  buffers.recon_luma.fill(0);
  lose(0, 98);
  ASSERT_EQ(conceal(), 1);
  // Macroblock 0 goes first and has no neighbour: the newest reference as it is.
  EXPECT_EQ(first_object(0).region_kind, RegionCopy);
  EXPECT_EQ(first_object(0).region_mv[2], 1);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) ASSERT_EQ(buffers.recon_luma[y][x], buffers.ref_luma[1][y][x]);
  EXPECT_EQ(buffers.recon_chroma[0][3][5], buffers.mcef[1][0][3][5]);
}

TEST_F(InterConcealment, EqualDistortionsGoToTheFirstCandidateInTheOrderUpperLeftLowerRight) {
  // Every prediction of a uniform picture matches equally well. The four
  // neighbours of macroblock 60 carry the vectors (4, 0), (8, 0), (12, 0),
  // (16, 0); intra ones, and 8x8-block ones with an intra block that touches
  // the macroblock, are passed over.
  constexpr int kIntraBlock = -1;
  struct Case {
    const char* what;
    int kinds[4];  // upper, left, lower, right
    int expected_kind;
    int expected_x;
  };
  const Case cases[] = {
      {"upper first", {RegionInter, RegionInter, RegionInter, RegionInter}, RegionInter, 4},
      {"then left", {RegionIntra, RegionInter8x8, RegionInter, RegionInter}, RegionInter, 8},
      {"then lower", {RegionIntra, RegionIntra, RegionInter, RegionInter}, RegionInter, 12},
      {"then right", {kIntraBlock, RegionIntra, RegionIntra8x8, RegionInter}, RegionInter, 16},
      {"else the zero vector", {RegionIntra, kIntraBlock, RegionIntra, kIntraBlock}, RegionCopy, 0},
  };
  const int neighbours[4] = {49, 59, 71, 61};
  const int touching[4] = {2, 1, 0, 0};  // one block of each that touches macroblock 60
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ercReset(concealment.errorVar, kQcifMbs, 396);
    fill_all([](int, int) { return 100; });
    for (int k = 0; k < 4; ++k) {
      receive(neighbours[k], c.kinds[k] == kIntraBlock ? RegionInter8x8 : c.kinds[k], 4 * (k + 1), 0);
      if (c.kinds[k] == kIntraBlock)
        concealment.erc_object_list[4u * neighbours[k] + touching[k]].region_kind = RegionIntra8x8;
    }
    lose(60, 60);
    ASSERT_EQ(conceal(), 1);
    EXPECT_EQ(first_object(60).region_kind, c.expected_kind);
    EXPECT_EQ(first_object(60).region_mv[0], c.expected_x);
  }
}

TEST_F(InterConcealment, TheVectorWhosePredictionFitsTheSurroundingsBestWins) {
  // Columns of steep steps, constant down each column; the picture is the
  // reference moved 4 samples left, so that the vector (16, 0) continues
  // the picture across all four edges. It comes from the upper-right block
  // of the neighbour below, after worse candidates above, to the left and
  // in that neighbour's other touching block.
  auto pattern = [](int x, int) { return (x * 37) % 256; };
  fill_all(pattern);
  for (int y = 0; y < 144; ++y)
    for (int x = 0; x < 176; ++x) buffers.recon_luma[y][x] = static_cast<byte>(pattern(std::min(x + 4, 175), y));
  receive(49, RegionInter, -8, 4);
  receive(59, RegionCopy);
  receive(71, RegionInter8x8, 3, 3);
  concealment.erc_object_list[4u * 71 + 1].region_mv[0] = 16;
  concealment.erc_object_list[4u * 71 + 1].region_mv[1] = 0;
  receive(61, RegionIntra);
  lose(60, 60);
  ASSERT_EQ(conceal(), 1);
  EXPECT_EQ(first_object(60).region_kind, RegionInter);
  EXPECT_EQ(first_object(60).region_mv[0], 16);
  EXPECT_EQ(first_object(60).region_mv[1], 0);
  EXPECT_EQ(first_object(60).region_mv[2], 1);
  EXPECT_EQ(first_object(60).x, 16 * 5);
  EXPECT_EQ(first_object(60).y, 16 * 5);
  for (int y = 80; y < 96; ++y)
    for (int x = 80; x < 96; ++x) ASSERT_EQ(buffers.recon_luma[y][x], pattern(x + 4, y)) << x << "," << y;
}

TEST_F(InterConcealment, FarBorrowedVectorsPredictTheBorderSamples) {
  // The neighbour's vector points far beyond the upper-right corner, where
  // the reference holds 175; the received neighbour holds 175 too.
  fill_all([](int x, int y) { return (x + y) & 0xFF; });
  for (int y = 0; y < 16; ++y)
    for (int x = 16; x < 32; ++x) buffers.recon_luma[y][x] = 175;
  receive(1, RegionInter, INT_MAX, INT_MIN);
  lose(0, 0);
  ASSERT_EQ(conceal(), 1);
  EXPECT_EQ(first_object(0).region_kind, RegionInter);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) ASSERT_EQ(buffers.recon_luma[y][x], 175);
  EXPECT_EQ(buffers.recon_chroma[0][7][7], buffers.mcef[1][0][0][87]);
  EXPECT_EQ(conditions_of(concealment.errorVar, 0), all(ConditionConcealed));
}

TEST_F(InterConcealment, NothingIsConcealedInAPictureWithoutLostSegments) {
  fill_all([](int x, int y) { return (x ^ y) & 0xFF; });
  buffers.recon_luma.fill(3);
  receive(10, RegionInter, 8, 8);  // the rest keeps condition 0
  ASSERT_EQ(conceal(), 1);
  for (int y = 0; y < 144; y += 5)
    for (int x = 0; x < 176; x += 5) ASSERT_EQ(buffers.recon_luma[y][x], 3);
  EXPECT_EQ(conditions_of(concealment.errorVar, 50), all(ConditionEmpty));
}

TEST_F(InterConcealment, EachDecodedMacroblockRecordsItsPredictionPerEightByEightBlock) {
  // Macroblock 13 (row 1, column 2); its 4x4 block (bx, by) carries the
  // vector (-(bx + by), bx + 4 by) in the array the macroblock is read from,
  // 77 in the others. Per 8x8 block the upper-left vectors are (0, 0),
  // (-2, 2), (-2, 8), (-4, 10); the means (0, 3), (-2, 5), (-2, 11),
  // (-4, 13), rounded and truncated toward zero (-2 / 4 is 0, -10 / 4 is -2).
  using Vectors = std::vector<std::array<int, 2>>;
  const Vectors zero(4, {0, 0});
  const Vectors upper_left = {{0, 0}, {-2, 2}, {-2, 8}, {-4, 10}};
  const Vectors mean = {{0, 3}, {-2, 5}, {-2, 11}, {-4, 13}};
  enum Source { kBlock, kFwd, kBwd, kDirectBwd };
  struct Case {
    const char* what;
    PictureType pic_type;
    MacroblockClass imod;
    int intra_kind;
    int mb_type;
    int mb_ref_slot;
    Source source;
    int kind;
    Vectors vectors;
    int slot;
    std::int64_t mv_sum;
  };
  const Case cases[] = {
      {"intra 16x16", kPicP, kIntra16x16, 2, 9, 2, kBlock, RegionIntra, zero, 2, 0},
      {"intra 4x4 in a B picture", kPicB, kIntra4x4, 1, 8, 2, kFwd, RegionIntra8x8, zero, 2, 0},
      {"skipped", kPicPMulti, kInterP, 0, 0, 2, kBlock, RegionCopy, zero, 2, 0},
      {"16x16", kPicP, kInterP, 0, 1, 2, kBlock, RegionInter, upper_left, 2, 28},
      {"8x8", kPicSP, kInterP, 0, 4, 2, kBlock, RegionInter8x8, upper_left, 2, 28},
      {"4x8", kPicP, kInterP, 0, 6, 2, kBlock, RegionInter8x8, mean, 2, 40},
      {"B forward", kPicBMulti, kForward, 0, 1, 0, kFwd, RegionInter8x8, mean, 2, 40},
      {"B bidirectional", kPicBMulti, kBidirect, 0, 3, 2, kFwd, RegionInter8x8, mean, 1, 40},
      {"B backward", kPicB, kBackward, 0, 2, 2, kBwd, RegionInter8x8, mean, 1, 40},
      {"B direct", kPicB, kDirect, 0, 0, 0, kDirectBwd, RegionInter8x8, mean, 1, 40},
  };
  constexpr int kMb = 13;
  img().ref_slot_count = 3;
  img().ref_slot = 1;
  img().current_mb_nr = kMb;
  img().mb_row = 1;
  img().mb_col = 2;
  Array3D<int>* arrays[4] = {&img().block_mv, &img().fwd_mv, &img().bwd_mv, &img().direct_bwd_mv};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int a = 0; a < 4; ++a)
      for (int by = 0; by < 4; ++by)
        for (int bx = 0; bx < 4; ++bx) {
          int* v = (*arrays[a])[4 + 8 + bx][4 + by];
          v[0] = a == c.source ? -(bx + by) : 77;
          v[1] = a == c.source ? bx + 4 * by : 77;
        }
    img().pic_type = c.pic_type;
    img().imod = c.imod;
    MacroblockData& mb = img().mb_data[kMb];
    mb.intra_kind = c.intra_kind;
    mb.mb_type = c.mb_type;
    mb.ref_slot = c.mb_ref_slot;
    concealment.mv_sum_per_mb = 5;
    record_mb_for_concealment(&img(), &run_.inp);
    for (int i = 0; i < 4; ++i) {
      const ConcealmentObject& o = concealment.erc_object_list[4u * kMb + i];
      EXPECT_EQ(o.region_kind, c.kind) << i;
      EXPECT_EQ(o.region_mv[0], c.vectors[i][0]) << i;
      EXPECT_EQ(o.region_mv[1], c.vectors[i][1]) << i;
      EXPECT_EQ(o.region_mv[2], c.slot) << i;
    }
    EXPECT_EQ(concealment.mv_sum_per_mb, 5 + c.mv_sum);
  }
  img().pic_type = kPicP;
  img().mb_data[kMb].intra_kind = 0;
  img().mb_data[kMb].mb_type = 8;
  EXPECT_EXIT(record_mb_for_concealment(&img(), &run_.inp), testing::ExitedWithCode(200),
              testing::HasSubstr("INTER MB mode 8 is not supported\n"));
  img().pic_type = kPicB;
  img().imod = kInterP;
  EXPECT_EXIT(record_mb_for_concealment(&img(), &run_.inp), testing::ExitedWithCode(200),
              testing::HasSubstr("B-frame img->imod 2 is not supported\n"));
}

TEST(ConcealmentDistortion, ReceivedSidesCountBeforeConcealedOnes) {
  // Macroblock 4 of a 3x3 picture of zeros, a prediction of all 6: each
  // side differs by 6 per sample, 96 in all.
  std::vector<byte> luma(48 * 48, 0);
  MacroblockPrediction prediction;
  prediction.fill(6);
  const int block8 = erc_luma_block_index(4, 48);
  // Sides below the prediction's samples: the lower row is 6 too.
  for (int x = 16; x < 32; ++x) luma[32 * 48 + x] = 6;
  NeighbourConditions n{};
  EXPECT_EQ(ercBoundaryDistortion(n, block8, prediction, luma.data(), 48), 0);
  n[kUpper] = ConditionConcealed;
  n[kLower] = ConditionConcealed;
  EXPECT_EQ(ercBoundaryDistortion(n, block8, prediction, luma.data(), 48), 48);  // (96 + 0) / 2
  n[kLeft] = ConditionReceived;
  EXPECT_EQ(ercBoundaryDistortion(n, block8, prediction, luma.data(), 48), 96);  // the received side alone
}
