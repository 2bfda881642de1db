// The main encoder's per-slice scan table: filled from hand-made side
// statistics files, the checks that end the run, a missing file, the table's
// bounds, and the slices that carry no scan signal.
#include <gtest/gtest.h>

#include <string>

#include "encoder/scan_choice.h"
#include "encoder/scan_hooks.h"
#include "encoder_test_support.h"

using namespace enc;
using enc_test::ScratchDir;

namespace {

// Side files of "seq.yuv" at QP 28 in the working directory.
constexpr const char* kSingleFile = "seq.yuv-28-Simple.txt";
constexpr const char* kDoubleFile = "seq.yuv-28-Double.txt";

void WriteText(const char* name, const std::string& text) {
  std::FILE* f = std::fopen(name, "w");
  ASSERT_NE(f, nullptr) << name;
  std::fputs(text.c_str(), f);
  std::fclose(f);
}

void ClearTable() {
  for (auto& row : ScanChoiceTable)
    for (int& entry : row) entry = 0;
}

// A plain UVLC run of "seq.yuv" at QP 28 whose table is all zero.
void SetUpRun() {
  enc_test::ResetEncoder();
  enc_test::SetQcifSettings();
  std::snprintf(inp->InputFile, sizeof inp->InputFile, "seq.yuv");
  inp->QPFirstFrame = 28;
  img->qp = 28;
  ClearTable();
}

bool DoubleAt(int picture, int slice) {
  img->pic_number = picture;
  img->slice_index = slice;
  return luma_uses_double_scan();
}

// pictures x slices lines "index bits" with the bits that bits_of gives.
template <class Bits>
std::string SideFile(int pictures, int slices, Bits bits_of) {
  std::string text = std::to_string(pictures) + " " + std::to_string(slices) + "\n";
  for (int i = 0; i < pictures * slices; ++i) text += std::to_string(i) + " " + std::to_string(bits_of(i)) + "\n";
  return text;
}

}  // namespace

TEST(ScanChoice, EachSliceTakesTheCheaperScanAndATieTakesTheDouble) {
  ScratchDir dir("scan_choice_costs");
  SetUpRun();
  ScanChoiceTable[5][0] = 1;  // left from an earlier load: the side files define the whole table
  // Any white space separates the numbers; lines past pictures x slices are not read.
  WriteText(kSingleFile, "3 2\n  0   100\n  1   200\n  2   300\n  3    50\n  4     7\n  5     9\n  6 1\n");
  WriteText(kDoubleFile, "3\t2\n0 100 1 250\n  2   299\n\n  3  60\n  4     7\n  5  1000\n  7 x\n");
  LoadScanChoiceTable();
  EXPECT_EQ(seq->slice_counter, 6);
  const struct {
    int picture, slice;
    bool double_scan;
  } expected[] = {{0, 0, true}, {0, 1, false}, {1, 0, true},  {1, 1, false},
                  {2, 0, true}, {2, 1, false}, {3, 0, false}, {5, 0, false}};
  for (const auto& e : expected) EXPECT_EQ(DoubleAt(e.picture, e.slice), e.double_scan) << e.picture << "/" << e.slice;
}

TEST(ScanChoice, SideFilesThatDisagreeEndTheRunWithWrongInformationAndStatusZero) {
  const struct {
    const char* what;
    std::string single_text, double_text;
  } cases[] = {
      {"picture counts", "2 1\n0 5\n1 5\n", "3 1\n0 5\n1 5\n2 5\n"},
      {"slice counts", "1 2\n0 5\n1 5\n", "1 1\n0 5\n"},
      {"unreadable header", "two 1\n0 5\n", "1 1\n0 5\n"},
      {"empty file", "", "1 1\n0 5\n"},
      {"index out of order", "1 2\n0 5\n1 5\n", "1 2\n1 5\n0 5\n"},
      {"index not starting at 0", "1 1\n1 5\n", "1 1\n1 5\n"},
      {"file shorter than announced", "2 2\n0 5\n1 5\n2 5\n3 5\n", "2 2\n0 5\n1 5\n2 5\n"},
      {"unreadable bits", "1 1\n0 5\n", "1 1\n0 many\n"},
      {"number beyond int", "1 1\n0 5\n", "1 1\n0 99999999999\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir("scan_choice_mismatch");
    SetUpRun();
    WriteText(kSingleFile, c.single_text);
    WriteText(kDoubleFile, c.double_text);
    EXPECT_EXIT(LoadScanChoiceTable(), testing::ExitedWithCode(0), "^Wrong Information! Exiting!\n$");
  }
}

TEST(ScanChoice, AMissingSideFileIsNamedAndEverySliceKeepsTheSingleScan) {
  ScratchDir dir("scan_choice_missing");
  SetUpRun();
  WriteText(kSingleFile, "1 1\n0 100\n");  // would choose the double scan
  testing::internal::CaptureStderr();
  LoadScanChoiceTable();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Warning: cannot open the side statistics file seq.yuv-28-Double.txt; every slice is coded with the "
            "single scan\n");
  EXPECT_FALSE(DoubleAt(0, 0));

  std::remove(kSingleFile);
  testing::internal::CaptureStderr();
  LoadScanChoiceTable();
  const std::string both = testing::internal::GetCapturedStderr();
  EXPECT_NE(both.find("file seq.yuv-28-Simple.txt;"), std::string::npos) << both;
  EXPECT_NE(both.find("file seq.yuv-28-Double.txt;"), std::string::npos) << both;
}

TEST(ScanChoice, SideFilesLargerThanTheTableStayInsideIt) {
  ScratchDir dir("scan_choice_bounds");
  SetUpRun();
  // 301 pictures of 19 slices, every slice cheaper with the double scan but
  // for those of picture 299: lines run on through the table as one array of
  // 300 x 18 entries, and what lies past its end is dropped.
  const auto single_bits = [](int i) { return i / 19 == 299 ? 0 : 2; };
  WriteText(kSingleFile, SideFile(301, 19, single_bits));
  WriteText(kDoubleFile, SideFile(301, 19, [](int) { return 1; }));
  LoadScanChoiceTable();
  EXPECT_EQ(seq->slice_counter, 301 * 19);
  EXPECT_TRUE(DoubleAt(0, 0));
  EXPECT_TRUE(DoubleAt(0, 17));
  EXPECT_TRUE(DoubleAt(0, 18));  // the first entry of row 1
  EXPECT_FALSE(DoubleAt(299, 17));
  EXPECT_FALSE(DoubleAt(299, 18));
  EXPECT_FALSE(DoubleAt(300, 0));
  EXPECT_FALSE(DoubleAt(0, 100000));
  EXPECT_FALSE(DoubleAt(-1, 0));
  EXPECT_FALSE(DoubleAt(2147483647, 2147483647));
  ClearTable();
}

TEST(ScanChoice, SlicesWithoutTheSignalUseTheScanTheDecoderDerivesFromZero) {
  SetUpRun();
  const struct {
    int out_file_mode, symbol_mode;
    bool follows_table;
  } modes[] = {{0, 0, true}, {0, 1, false}, {1, 0, false}, {1, 1, false}};
  for (const auto& m : modes)
    for (int flag = 0; flag <= 1; ++flag)
      for (int qp : {0, 23, 24, 31}) {
        inp->OutFileMode = m.out_file_mode;
        inp->SymbolMode = m.symbol_mode;
        ScanChoiceTable[0][0] = flag;
        img->qp = qp;
        const bool expected = m.follows_table ? flag == 1 : qp < 24;
        EXPECT_EQ(DoubleAt(0, 0), expected)
            << "OutFileMode " << m.out_file_mode << " SymbolMode " << m.symbol_mode << " flag " << flag << " QP " << qp;
      }
  ClearTable();
}

TEST(ScanChoice, SideFileNamesAndTheSlicesTheyAnnounce) {
  EXPECT_EQ(ScanCostFileName("seq.yuv", 28, false), "seq.yuv-28-Simple.txt");
  EXPECT_EQ(ScanCostFileName("../data/seq.yuv", 0, true), "../data/seq.yuv-0-Double.txt");
  const std::string long_name(99, 'a');
  EXPECT_EQ(ScanCostFileName(long_name.c_str(), 31, true), long_name + "-31-Double.txt");

  enc_test::ResetEncoder();
  enc_test::SetQcifSettings();  // 99 macroblocks
  const struct {
    int slice_mode, slice_argument, slices;
  } cases[] = {{0, 7, 1}, {1, 1, 99}, {1, 33, 3}, {1, 7, 14}, {2, 60, 1}, {3, 0, 1}, {3, -5, 1}, {1, 200, 0}};
  for (const auto& c : cases) {
    inp->SliceMode = c.slice_mode;
    inp->SliceArgument = c.slice_argument;
    EXPECT_EQ(ScanCostSlicesPerPicture(), c.slices) << c.slice_mode << "/" << c.slice_argument;
  }
}
