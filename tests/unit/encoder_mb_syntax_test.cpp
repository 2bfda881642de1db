// Macroblock syntax: which elements a coded macroblock writes, in which order,
// with which type, values, partition, bit counter and trace text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "encoder/buffers.h"
#include "encoder/header.h"
#include "encoder/macroblock.h"
#include "encoder/mb_syntax.h"
#include "encoder/picture.h"
#include "encoder/scan_hooks.h"
#include "encoder_test_support.h"

namespace enc {
// Tests that set an entry return it to 0 before they check results, so the choice does not leak
// into other tests.
extern int ScanChoiceTable[kScanTablePictures][kScanTableSlices];
}

using namespace enc;
using namespace enc_test;
using h26l::SE_CBP_INTER;
using h26l::SE_CBP_INTRA;
using h26l::SE_CHR_AC_INTRA;
using h26l::SE_CHR_DC_INTER;
using h26l::SE_CHR_DC_INTRA;
using h26l::SE_DELTA_QUANT;
using h26l::SE_INTRAPREDMODE;
using h26l::SE_LUM_AC_INTER;
using h26l::SE_LUM_AC_INTRA;
using h26l::SE_LUM_DC_INTER;
using h26l::SE_LUM_DC_INTRA;
using h26l::SE_MBTYPE;
using h26l::SE_MVD;
using h26l::SE_REFFRAME;

namespace {

// A comparable copy of what a test checks in a written syntax element; type is the SE_ category
// that decides the partition.
struct Element {
  int type, a, b;
  std::string trace;
  bool operator==(const Element& o) const { return type == o.type && a == o.a && b == o.b && trace == o.trace; }
};

// Lets the test framework print readable elements when a comparison fails.
std::ostream& operator<<(std::ostream& os, const Element& e) {
  return os << "{" << e.type << ", " << e.a << ", " << e.b << ", \"" << e.trace << "\"}";
}

// Copies the elements of the current macroblock, so it has to be called before AdvanceMacroblock.
// The trace text is present because SetUpPicture turns tracing on.
std::vector<Element> Written() {
  std::vector<Element> out;
  const MacroblockData& mb = CurrentMacroblock();
  for (int i = 0; i < mb.se_count; ++i) {
    const SyntaxElement& se = img->mb_elements[i];
    out.push_back({se.se_type, se.value_a, se.value_b, se.trace});
  }
  return out;
}

// A QCIF picture of the given type in a UVLC slice, at macroblock 0, traced.
void SetUpPicture(int pic_type, int out_file_mode = 0, int partition_mode = 0) {
  PictureSetup setup;
  setup.traced = true;
  setup.pic_type = pic_type;
  setup.out_file_mode = out_file_mode;
  setup.partition_mode = partition_mode;
  SetUpCodingPicture(setup);
  // A level of 0 ends a list, so clearing the arrays leaves each list empty and a test fills in
  // just the ones it needs.
  std::memset(img->level_run, 0, sizeof img->level_run);
  std::memset(img->chroma_dc_level_run, 0, sizeof img->chroma_dc_level_run);
}

// Stores (level, run) pairs from entry first onwards and ends them with a level of 0. The pairs
// (-8, 0) and (3, 2) from entry 0 take entries 0 and 1, and entry 2 gets the end. Slot 1 is used
// for the intra 16x16 DC and the double scan, slot 0 for single-scan blocks.
void SetList(h26l::BlockLevelRuns& lists, int slot, int first, std::vector<std::pair<int, int>> pairs) {
  int k = first;
  for (auto [level, run] : pairs) {
    lists[k][0][slot] = level;
    lists[k][1][slot] = run;
    ++k;
  }
  lists[k][0][slot] = 0;
}

// A fresh stream has offset 0 and 8 free bits, which gives 0; offset 10 with 5 free bits gives 83.
int BitPosition(int partition) {
  const Bitstream& s = *img->currSlice->partitions[partition].bitstream;
  return 8 * s.byte_offset + 8 - s.free_bits;
}

}  // namespace

TEST(EncoderMbSyntax, CopiesGatherIntoARunThatTheLastMacroblockWrites) {
  SetUpPicture(1);
  for (int mb = 0; mb < 99; ++mb) {
    BeginMacroblock();
    CurrentMacroblock().intra_kind = 0;
    img->imod = 2;
    // Ten coded macroblocks followed by 89 copies, so the run reaches the end of the picture with
    // nothing coded after it.
    img->mb_type = mb < 10 ? 1 : 0;
    img->blk_w = img->blk_h = 16;
    WriteMacroblock();
    if (mb == 0) {
      const std::vector<Element> first = Written();
      ASSERT_GE(first.size(), 2u);
      EXPECT_EQ(first[0], (Element{SE_MBTYPE, 0, 0, "MB runlength =   0"}));
      EXPECT_EQ(first[1], (Element{SE_MBTYPE, 0, 0, "MB mode( 0, 0) =   1"}));  // written as type - 1
    }
    if (mb == 10) {
      // A copy in the middle of the picture only lengthens the run; no element is written yet.
      EXPECT_TRUE(Written().empty());
    }
    // The last macroblock stays current so that its elements and counters can be read after the
    // loop.
    if (mb < 98) AdvanceMacroblock();
  }
  EXPECT_EQ(Written(), (std::vector<Element>{{SE_MBTYPE, 89, 0, "MB runlength =  89"}}));
  EXPECT_EQ(img->skip_run, 0);
  // An n-bit info field covers the code numbers from 2^n - 1. As 89 lies between 63 and 126, it
  // takes 6 info bits and 2 * 6 + 1 = 13 bits in all.
  EXPECT_EQ(CurrentMacroblock().bit_counters[0], 13);  // 89: 13-bit codeword
}

TEST(EncoderMbSyntax, Intra16x16WithoutACOrChromaWritesTypeDeltaQpAndDC) {
  SetUpPicture(0);
  img->imod = 1;
  CurrentMacroblock().intra_kind = 2;
  img->mb_type = 3;  // mode 2, no chroma, no AC
  img->ac_flag = 0;
  SetList(img->level_run[0][0], 1, 0, {{-8, 0}, {3, 2}});
  SetList(img->level_run[1][0], 0, 0, {{5, 0}});  // AC lists are not written without the AC flag
  WriteMacroblock();
  // An intra picture has no skip run, and no CBP element appears because the type already implies
  // it. The closing level of 0 counts as an element of its own.
  EXPECT_EQ(Written(), (std::vector<Element>{
                           {SE_MBTYPE, 3, 0, "MB mode( 0, 0) =   3"},
                           {SE_DELTA_QUANT, 0, 0, "Delta QP ( 0, 0) =   0"},
                           {SE_LUM_DC_INTRA, -8, 0, "DC luma 16x16 sng( 0) level = -8 run = 0"},
                           {SE_LUM_DC_INTRA, 3, 2, "DC luma 16x16 sng( 1) level =  3 run = 2"},
                           {SE_LUM_DC_INTRA, 0, 0, "DC luma 16x16 sng( 2) level =  0 run = 0"},
                       }));
  const MacroblockData& mb = CurrentMacroblock();
  EXPECT_EQ(mb.bit_counters[0], 5);            // type 3: 00011
  EXPECT_EQ(mb.bit_counters[5], 1);
  // Code 128 needs 7 info bits and so 15 bits in all, code 35 needs 5 and so 11, and the end
  // codeword is a single bit.
  EXPECT_EQ(mb.bit_counters[3], 15 + 11 + 1);  // -8 escape (code 128), (3, 2) escape (code 35), end
  EXPECT_EQ(mb.bit_total, 5 + 1 + 27);
  EXPECT_EQ(enc::stat->slice_bits, mb.bit_total);
  EXPECT_EQ(BitPosition(0), mb.bit_total);
}

TEST(EncoderMbSyntax, Intra4x4ModesCbpAndBothScans) {
  SetUpPicture(0);
  img->imod = 0;
  CurrentMacroblock().intra_kind = 1;
  img->mb_type = 0;
  MacroblockData& mb = CurrentMacroblock();
  // The values serve as ranks 0 to 5 in turn. Blocks 0 and 1 form the first pair (0, 1), blocks 14
  // and 15 the last pair (2, 3).
  for (int i = 0; i < 16; ++i) mb.intra_modes[i] = i % 6;
  mb.cbp = 1 + 16;  // 8x8 block 0, chroma DC
  SetList(img->level_run[1][1], 0, 0, {{1, 15}});
  SetList(img->level_run[1][1], 1, h26l::kDoubleScanPass1Entry, {{1, 2}});  // pass 0 empty
  SetList(img->level_run[2][0], 0, 0, {{7, 0}});                            // 8x8 block 1: not written
  img->chroma_dc_level_run[0][0][1] = 2;                                   // V: level 2 at run 0

  WriteMacroblock();
  std::vector<Element> single = Written();
  // One type, eight mode pairs, CBP and delta QP come first. Luma adds 5: an end for each of three
  // empty blocks, then a pair and an end for the fourth. The chroma DC adds an end for U and two
  // elements for V.
  ASSERT_EQ(single.size(), 1u + 8 + 1 + 1 + 5 + 1 + 2);
  EXPECT_EQ(single[0], (Element{SE_MBTYPE, 0, 0, "MB mode( 0, 0) =   0"}));
  EXPECT_EQ(single[1], (Element{SE_INTRAPREDMODE, 0, 1, "Intra mode     =   2"}));  // pair code of ranks (0, 1)
  EXPECT_EQ(single[8], (Element{SE_INTRAPREDMODE, 2, 3, "Intra mode     =  18"}));
  EXPECT_EQ(single[9], (Element{SE_CBP_INTRA, 17, 0, "CBP ( 0, 0) =  17"}));
  EXPECT_EQ(single[10], (Element{SE_DELTA_QUANT, 0, 0, "Delta QP ( 0, 0) =   0"}));
  // Blocks (0,0), (1,0), (0,1), (1,1) of the 8x8 block; only (1,1) has levels.
  EXPECT_EQ(single[11], (Element{SE_LUM_DC_INTRA, 0, 0, "Luma sng( 0) level =  0 run = 0"}));
  EXPECT_EQ(single[14], (Element{SE_LUM_DC_INTRA, 1, 15, "Luma sng( 0) level =  1 run =15"}));
  // The first element of a list has the DC type and the following ones the AC type, even when the
  // element is just the end of the list.
  EXPECT_EQ(single[15], (Element{SE_LUM_AC_INTRA, 0, 0, "Luma sng( 1) level =  0 run = 0"}));
  EXPECT_EQ(single[16], (Element{SE_CHR_DC_INTRA, 0, 0, "2x2 DC Chroma  0: level =  0 run = 0"}));
  EXPECT_EQ(single[17], (Element{SE_CHR_DC_INTRA, 2, 0, "2x2 DC Chroma  0: level =  2 run = 0"}));

  // The same macroblock in a slice that the scan table marks double.
  ScanChoiceTable[0][0] = 1;
  // Starts the same macroblock afresh, so Written returns the second pass alone. Leaving chroma
  // out of the CBP makes block (1,1) the last thing written.
  BeginMacroblock();
  img->imod = 0;
  mb.cbp = 1;
  WriteMacroblock();
  ScanChoiceTable[0][0] = 0;
  const std::vector<Element> twice = Written();
  const std::vector<Element> block11(twice.end() - 3, twice.end());
  // Each pass ends separately and starts again with the DC type. The empty first pass gives a lone
  // end; the second begins at entry 9, after room for 8 levels and an end.
  EXPECT_EQ(block11, (std::vector<Element>{
                         {SE_LUM_DC_INTRA, 0, 0, "Luma dbl( 0, 0)  level=  0 Run= 0"},
                         {SE_LUM_DC_INTRA, 1, 2, "Luma dbl( 1, 9)  level=  1 Run= 2"},
                         {SE_LUM_AC_INTRA, 0, 0, "Luma dbl( 1,10)  level=  0 Run= 0"},
                     }));
}

TEST(EncoderMbSyntax, InterMacroblockMotionAndPartitions) {
  SetUpPicture(1, 1, 1);  // three partitions
  // With more than one reference frame the macroblock has to write its reference number, checked
  // below as the third element.
  inp->NumberRefereceFrames = 2;
  img->imod = 2;
  CurrentMacroblock().intra_kind = 0;
  img->mb_type = 4;  // 8x8
  img->blk_w = img->blk_h = 8;
  MacroblockData& mb = CurrentMacroblock();
  mb.ref_no = 1;
  for (int by = 0; by < 4; by += 2)
    for (int bx = 0; bx < 4; bx += 2) {
      // The four vectors differ, so a wrong order shows up. Block (2, 0) has vector (20, 0) and
      // predictor (1, 2), hence the difference (19, -2).
      pic->block_mv[0][by][bx + 4] = 10 * bx + by;
      pic->block_mv[1][by][bx + 4] = -by;
      img->mv_pred(bx, by, 1, 4)[0] = 1;
      img->mv_pred(bx, by, 1, 4)[1] = 2;
    }
  mb.cbp = 2 + 32;  // 8x8 block 1, chroma DC and AC
  SetList(img->level_run[2][0], 0, 0, {{-1, 3}, {1, 0}});
  SetList(img->level_run[3][4], 0, 0, {{1, 4}});  // V, top-right block
  img->chroma_dc_level_run[0][0][0] = 1;
  WriteMacroblock();

  const std::vector<Element> e = Written();
  EXPECT_EQ(e[2], (Element{SE_REFFRAME, 1, 0, "Reference frame no 1"}));
  const int expected_mvd[4][2] = {{-1, -2}, {19, -2}, {1, -4}, {21, -4}};
  for (int k = 0; k < 4; ++k)
    for (int c = 0; c < 2; ++c) {
      const Element& m = e[static_cast<std::size_t>(3 + 2 * k + c)];
      EXPECT_EQ(m.type, SE_MVD);
      EXPECT_EQ(m.a, expected_mvd[k][c]);
      EXPECT_EQ(m.b, c);
      // Every 4x4 block of the 8x8 block keeps the difference.
      EXPECT_EQ(mb.mvd[0][2 * (k / 2) + 1][2 * (k % 2) + 1][c], expected_mvd[k][c]);
    }
  EXPECT_EQ(e[4].trace, " MVD(1) =  -2");
  EXPECT_EQ(e[11].type, SE_CBP_INTER);
  EXPECT_EQ(e[13], (Element{SE_LUM_DC_INTER, -1, 3, "Luma sng( 0) level = -1 run = 3"}));
  EXPECT_EQ(e[14].type, SE_LUM_AC_INTER);
  EXPECT_EQ(e[19].type, SE_CHR_DC_INTER);
  // Chroma AC: U blocks TL, TR, BL, BR, then V; V's top-right is the sixth list.
  EXPECT_EQ(e[27], (Element{h26l::SE_CHR_AC_INTER, 1, 4, "AC Chroma  0: level =  1 run = 4"}));
  // Elements 0 to 12 are run, type, reference, eight vector differences, CBP and delta QP. Luma
  // takes 13 to 18, chroma DC 19 to 21, the U lists 22 to 25 and the V lists 26 to 30.
  EXPECT_EQ(e.size(), 31u);

  // Mode and motion in partition 0, CBP and inter residual in partition 2.
  EXPECT_EQ(BitPosition(0), mb.bit_counters[0] + mb.bit_counters[1] + mb.bit_counters[5]);
  // Partition 1 takes intra residual, of which an inter macroblock with the single scan has none.
  EXPECT_EQ(BitPosition(1), 0);
  EXPECT_EQ(BitPosition(2), mb.bit_counters[2] + mb.bit_counters[3] + mb.bit_counters[4]);
}

TEST(EncoderMbSyntax, PReferenceElementExactlyInPicturesSignalledWithMultipleReferences) {
  struct Case {
    int references, additional;
  };
  // No result is stated for the single cases; the test demands that the header and the macroblock
  // layer agree, also for negative additional counts.
  for (const Case c : {Case{1, 0}, Case{2, 0}, Case{5, 0}, Case{1, 1}, Case{1, 3}, Case{1, -1}, Case{2, -3}}) {
    SCOPED_TRACE(testing::Message() << "NumberRefereceFrames " << c.references << " AdditionalReferenceFrame "
                                    << c.additional);
    SetUpPicture(1);
    // Set after the setup and before both calls below, since the header symbol and the motion
    // writer must see the same values.
    inp->NumberRefereceFrames = c.references;
    inp->AdditionalReferenceFrame = c.additional;
    SyntaxElement picture_type;
    SetPictureTypeSymbol(&picture_type);
    const bool multiple = picture_type.value_a == 1;
    img->imod = 2;
    img->mb_type = 1;
    img->blk_w = img->blk_h = 16;
    CurrentMacroblock().intra_kind = 0;
    CurrentMacroblock().ref_no = 0;
    // Called directly, so only motion elements are written: two differences for the single 16x16
    // vector, with the reference element before them if it is signalled.
    WriteMotionInfoP();
    const std::vector<Element> e = Written();
    ASSERT_EQ(e.size(), multiple ? 3u : 2u);
    EXPECT_EQ(e[0].type, multiple ? SE_REFFRAME : SE_MVD);
  }
}

TEST(EncoderMbSyntax, DoubleScanInterLumaTakesTheIntraTypesAndItsPartition) {
  SetUpPicture(1, 1, 1);
  img->qp = 20;  // RTP slices carry no scan signal: below QP 24 they take the double scan
  img->imod = 2;
  CurrentMacroblock().intra_kind = 0;
  img->mb_type = 1;
  img->blk_w = img->blk_h = 16;
  CurrentMacroblock().cbp = 1;
  SetList(img->level_run[0][0], 1, 0, {{2, 1}});
  WriteMacroblock();
  const std::vector<Element> e = Written();
  // Run, type, two vector differences, CBP and delta QP come first, with no reference element, so
  // the first luma pair has index 6.
  EXPECT_EQ(e[6], (Element{SE_LUM_DC_INTRA, 2, 1, "Luma dbl( 0, 0)  level=  2 Run= 1"}));
  EXPECT_EQ(e[7].type, SE_LUM_AC_INTRA);
  const MacroblockData& mb = CurrentMacroblock();
  EXPECT_EQ(BitPosition(1), mb.bit_counters[3]);  // the luma pairs went with the intra residual
  EXPECT_EQ(BitPosition(2), mb.bit_counters[2]);  // the CBP with the inter residual
}

TEST(EncoderMbSyntax, BPictureElementsAllTakeThePartitionOfBElements) {
  SetUpPicture(2, 1, 1);
  img->imod = 0;
  CurrentMacroblock().intra_kind = 1;
  img->mb_type = 16;
  CurrentMacroblock().cbp = 16;
  WriteMacroblock();
  const std::vector<Element> e = Written();
  EXPECT_EQ(e[1].trace, "B_MB mode( 0, 0) =  16");
  EXPECT_EQ(e[1].a, 16);
  EXPECT_EQ(e[2].trace, "B_Intra mode =   0\t");
  EXPECT_EQ(e[10].type, SE_CBP_INTRA);
  // The elements keep intra types such as SE_CBP_INTRA, yet all their bits go to partition 0
  // because the picture is a B picture.
  EXPECT_EQ(BitPosition(0), CurrentMacroblock().bit_total);
  EXPECT_EQ(BitPosition(1), 0);
}
