// Macroblock control: slice ends of every slice mode, the undoing of a
// macroblock that does not fit its slice, skip runs at slice ends, neighbour
// availability and the per-macroblock statistics.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "encoder/buffers.h"
#include "encoder/macroblock.h"
#include "encoder/mb_syntax.h"
#include "encoder/picture.h"
#include "encoder/scan_hooks.h"
#include "encoder_test_support.h"

namespace enc {
extern int ScanChoiceTable[kScanTablePictures][kScanTableSlices];
}

using namespace enc;
using namespace enc_test;

namespace {

// A QCIF P picture in a plain UVLC slice with the picture buffers allocated.
void SetUpPPicture(int slice_mode, int slice_argument, int constrained_intra = 0) {
  PictureSetup setup;
  setup.slice_mode = slice_mode;
  setup.slice_argument = slice_argument;
  setup.constrained_intra = constrained_intra;
  SetUpCodingPicture(setup);
}

Bitstream& Stream0() { return *img->currSlice->partitions[0].bitstream; }

// Bits [from, from + count) of partition 0 as '0'/'1'.
std::string BitsAt(int from, int count) { return Bits(Stream0(), from + count).substr(static_cast<std::size_t>(from)); }

int BitPosition() { return 8 * Stream0().byte_offset + 8 - Stream0().free_bits; }

struct MbResult {
  int end_of_slice = 0;
  int recode = 0;
};

// Runs the steps of one macroblock with a decision made by hand: a copy
// (skipped) or an inter 16x16 macroblock without coefficients, whose
// elements after the run are the four one-bit codewords type 0, two zero
// vector differences and CBP 0.
MbResult RunMacroblock(bool skipped) {
  BeginMacroblock();
  MacroblockData& mb = CurrentMacroblock();
  mb.intra_kind = 0;
  img->imod = 2;
  img->mb_type = skipped ? 0 : 1;
  img->blk_w = img->blk_h = 16;
  WriteMacroblock();
  MbResult r;
  EndMacroblock(&r.end_of_slice, &r.recode);
  if (!r.recode) AdvanceMacroblock();
  return r;
}

}  // namespace

TEST(EncoderMbControl, SliceModeOneEndsEveryArgumentMacroblocksAndAtThePictureEnd) {
  SetUpPPicture(1, 5);
  std::vector<int> ends;
  for (int mb = 0; mb < 99; ++mb) {
    MoveToMacroblock(mb);
    int end_of_slice = 0, recode = 0;
    EndMacroblock(&end_of_slice, &recode);
    EXPECT_EQ(recode, 0);
    if (end_of_slice) ends.push_back(mb);
  }
  std::vector<int> expected;
  for (int mb = 4; mb < 99; mb += 5) expected.push_back(mb);
  expected.push_back(98);
  EXPECT_EQ(ends, expected);
}

TEST(EncoderMbControl, ByteBudgetEndsSlicesAndUndoesTheMacroblockThatDoesNotFit) {
  struct Case {
    const char* name;
    int start_bytes, start_used_bits;  // slice position before macroblock 0
    int budget;
    std::vector<bool> skipped;         // macroblocks 0.. in order; the last one overflows
    int recode;
    int end_bit;                       // slice position afterwards
    std::string run_bits;              // the run the slice ends with, at the end
  };
  const Case cases[] = {
      // Three skipped macroblocks, then a coded one that overflows: the run
      // of 3 stays, the coded macroblock begins the next slice.
      {"coded after a run", 9, 3, 11, {false, true, true, true, false}, 1, 85, "00001"},
      // The seventh skipped macroblock's longer run overflows: the run of
      // the six before it is written again and the seventh is recoded.
      {"run grows too long", 9, 5, 11, {false, true, true, true, true, true, true, true}, 1, 87, "01011"},
      // A first macroblock over the budget ends its slice without a recode.
      {"first macroblock alone", 5, 0, 5, {false}, 0, 45, "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUpPPicture(2, c.budget);
    Bitstream& s = Stream0();
    s.byte_offset = c.start_bytes;
    s.free_bits = 8 - c.start_used_bits;
    s.partial_byte = 0;
    MbResult r;
    for (std::size_t i = 0; i < c.skipped.size(); ++i) {
      r = RunMacroblock(c.skipped[i]);
      if (i + 1 < c.skipped.size()) {
        EXPECT_EQ(r.end_of_slice, 0) << "macroblock " << i;
      }
    }
    EXPECT_EQ(r.end_of_slice, 1);
    EXPECT_EQ(r.recode, c.recode);
    EXPECT_EQ(BitPosition(), c.end_bit);
    EXPECT_EQ(BitsAt(c.end_bit - static_cast<int>(c.run_bits.size()), static_cast<int>(c.run_bits.size())),
              c.run_bits);
    EXPECT_EQ(img->skip_run, 0);
    EXPECT_EQ(img->skip_run_pending, 0);
    EXPECT_EQ(img->current_mb_nr, static_cast<int>(c.skipped.size()) - c.recode);
  }
}

TEST(EncoderMbControl, SkippedLastMacroblockOverTheBudgetLeavesAnIntactRun) {
  // Macroblock 95 starts a slice and ends 3 bits short of a byte boundary;
  // the trial runs of 1 and 2 (3 bits) fit, the last macroblock's run of 3
  // (5 bits) does not. The run of 2 must stand complete at the slice end,
  // although the run of 3 was written over its bytes.
  SetUpPPicture(2, 11);
  img->slice_index = 1;
  Bitstream& s = Stream0();
  s.byte_offset = 10;
  s.free_bits = 8;
  MoveToMacroblock(95);
  EXPECT_EQ(RunMacroblock(false).end_of_slice, 0);
  EXPECT_EQ(BitPosition(), 85);
  EXPECT_EQ(RunMacroblock(true).end_of_slice, 0);
  EXPECT_EQ(RunMacroblock(true).end_of_slice, 0);
  const MbResult last = RunMacroblock(true);
  EXPECT_EQ(last.end_of_slice, 1);
  EXPECT_EQ(last.recode, 1);
  EXPECT_EQ(BitPosition(), 88);
  EXPECT_EQ(BitsAt(80, 8), "11111011");  // the coded macroblock's 1 1111, then the run of 2
  EXPECT_EQ(img->current_mb_nr, 98);
}

TEST(EncoderMbControl, RunsEndingASliceEarlyAreWrittenUntracedAtTheEnd) {
  SetUpPPicture(1, 3);
  EXPECT_EQ(RunMacroblock(false).end_of_slice, 0);
  EXPECT_EQ(RunMacroblock(true).end_of_slice, 0);
  const int before = BitPosition();
  EXPECT_EQ(RunMacroblock(true).end_of_slice, 1);
  EXPECT_EQ(BitPosition() - before, 3);  // run 2: 011
  EXPECT_EQ(BitsAt(before, 3), "011");
  EXPECT_EQ(img->mb_data[2].se_count, 0);  // not among the traced elements
  EXPECT_EQ(img->skip_run, 0);
}

TEST(EncoderMbControl, NeighbourAvailabilityFollowsSlicesAndConstrainedIntra) {
  SetUpPPicture(0, 0, 1);

  // Macroblock 12 (row 1, column 1): left 11 inter, upper 1 in another slice.
  img->mb_data[1].slice_index = 0;
  for (int mb : {0, 11, 12, 2}) img->mb_data[static_cast<std::size_t>(mb)].slice_index = 1;
  img->intra_mb[11] = 0;
  for (int x = 0; x < 46; ++x)
    for (int y = 0; y < 38; ++y) img->intra_mode_map[x][y] = x == 0 || y == 0 ? img->intra_mode_map[x][y] : 3;
  MoveToMacroblock(12);
  CheckNeighbourAvailability(img);
  const MacroblockData& mb = img->mb_data[12];
  EXPECT_EQ(mb.neighbours[1][0], nullptr);
  EXPECT_EQ(mb.neighbours[0][1], nullptr);
  EXPECT_EQ(mb.neighbours[0][0], &img->mb_data[0]);  // no intra test for the corners
  EXPECT_EQ(mb.neighbours[0][2], &img->mb_data[2]);
  EXPECT_EQ(mb.neighbours[1][1], &mb);
  for (int j = 1; j <= 4; ++j) EXPECT_EQ(img->intra_mode_map[4][4 + j], -1);
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(img->intra_mode_map[4 + i][4], -1);
  EXPECT_EQ(img->intra_mode_map[5][5], 3);

  img->intra_mb[11] = 1;
  img->intra_mode_map[4][5] = 2;
  CheckNeighbourAvailability(img);
  EXPECT_EQ(mb.neighbours[1][0], &img->mb_data[11]);
  EXPECT_EQ(img->intra_mode_map[4][5], 2);
}

TEST(EncoderMbControl, AMacroblockWrittenIntraIsUsableForConstrainedIntraAgain) {
  SetUpPPicture(0, 0, 1);
  BeginMacroblock();
  CurrentMacroblock().intra_kind = 0;
  img->imod = 2;
  img->mb_type = 1;
  img->blk_w = img->blk_h = 16;
  WriteMacroblock();
  EXPECT_EQ(img->intra_mb[0], 0);

  // The same macroblock coded again (a recode), now intra 16x16 without
  // coefficients.
  BeginMacroblock();
  CurrentMacroblock().intra_kind = 2;
  img->imod = 1;
  img->mb_type = 9;
  img->ac_flag = 0;
  WriteMacroblock();
  EXPECT_EQ(img->intra_mb[0], 1);
}

TEST(EncoderMbControl, StatisticsPerPictureTypeAndTheStepToTheNextMacroblock) {
  SetUpPPicture(0, 0);
  img->pic_type = 2;
  MoveToMacroblock(10);
  MacroblockData& mb = CurrentMacroblock();
  const int counters[6] = {1, 2, 3, 4, 5, 6};
  std::copy(counters, counters + 6, mb.bit_counters);
  img->mb_type = 40;  // intra 16x16 of a B picture: beyond the vector-bit table
  AdvanceMacroblock();
  EXPECT_EQ(enc::stat->mode_use_Bframe[40], 1);
  EXPECT_EQ(enc::stat->mb_type_bits[2], 1);
  EXPECT_EQ(enc::stat->bit_use_cbp[2], 3);
  EXPECT_EQ(enc::stat->bit_use_coeff_luma[2], 4);
  EXPECT_EQ(enc::stat->bit_use_coeff_chroma[2], 5);
  EXPECT_EQ(enc::stat->bit_use_delta_qp[2], 6);
  for (int v : enc::stat->mode_bits_P) EXPECT_EQ(v, 0);
  EXPECT_EQ(enc::stat->quant_count, 0);
  EXPECT_EQ(img->current_mb_nr, 11);
  EXPECT_EQ(img->mb_row, 1);
  EXPECT_EQ(img->mb_col, 0);
  EXPECT_EQ(img->pel_row, 16);
  EXPECT_EQ(img->chroma_row, 8);

  img->pic_type = 1;
  img->mb_type = 3;
  std::copy(counters, counters + 6, CurrentMacroblock().bit_counters);
  AdvanceMacroblock();
  EXPECT_EQ(enc::stat->mode_bits_P[3], 2);
  EXPECT_EQ(enc::stat->mode_count_P[3], 1);
  EXPECT_EQ(enc::stat->quant_count, 1);
  EXPECT_EQ(enc::stat->quant_sum, 28);
  EXPECT_EQ(img->pel_col, 16);
  EXPECT_EQ(img->chroma_blk_col, 2);
}

TEST(EncoderMbControl, ScanTableEntriesOutsideThe300By18TableReadSingle) {
  ResetEncoder();
  ScanChoiceTable[299][17] = 1;
  ScanChoiceTable[0][0] = 1;
  const struct {
    int picture, slice;
    bool double_scan;
  } cases[] = {{299, 17, true}, {0, 0, true}, {300, 0, false}, {0, 18, false}, {299, 40, false}, {1, 0, false}};
  for (const auto& c : cases) {
    img->pic_number = c.picture;
    img->slice_index = c.slice;
    EXPECT_EQ(luma_uses_double_scan(), c.double_scan) << c.picture << "/" << c.slice;
  }
  ScanChoiceTable[299][17] = 0;
  ScanChoiceTable[0][0] = 0;
}
