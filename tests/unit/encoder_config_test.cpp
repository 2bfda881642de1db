/*
 * Runs configuration text through ParseConfigContent and looks at the settings left in inp, or at
 * the exit code and message when the text is refused. Most texts start with Base, a small set of
 * assignments that passes the checks, and append the ones under test, since a later assignment
 * overrides an earlier one. Settings survive from one parse to the next, so ParseFresh resets the
 * encoder first, while Parse alone adds to what is there. A refused text ends the process, so
 * those cases run as death tests.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "encoder/config.h"
#include "encoder_test_support.h"

using namespace enc;
using namespace enc_test;
using testing::ExitedWithCode;
using testing::HasSubstr;

namespace {

// Settings that pass every check.
std::string Base() {
  // 2 is the lowest leaky bucket count that passes. The closing newline lets appended text start
  // on a line of its own.
  return std::string("InputFile = \"") + qcif_fixture() +
         "\"\nSourceWidth = 176\nSourceHeight = 144\nNumberofLeakyBuckets = 2\n";
}

// ParseConfigContent gets a writable pointer, so it works on a copy and the caller's text stays as
// it was.
void Parse(const std::string& text) {
  std::string buffer = text;
  ParseConfigContent(buffer.data(), static_cast<int>(buffer.size()));
}

void ParseFresh(const std::string& text) {
  ResetEncoder();
  Parse(text);
}

}  // namespace

// Items are separated by white space and taken in threes: name, equals sign, value. Quotes keep a
// value with spaces together, but a # starts a comment even inside them: "ab#cd" becomes ab, and
// the 7 comes from the next line. A number is read up to the first character that does not fit, so
// 28abc gives 28.
TEST(EncoderConfig, TokenisingQuotesCommentsAndNumbers) {
  struct Case {
    const char* text;
    const char* picture_type_sequence;
    // Rows that assign no quantiser expect 0, the value the reset leaves.
    int qp_first_frame;
  };
  const Case cases[] = {
      {"PictureTypeSequence = \"I P B\"", "I P B", 0},
      {"PictureTypeSequence = \"\"", "", 0},
      {"PictureTypeSequence = \"ab#cd\" QPFirstFrame = 1\nQPFirstFrame = 7", "ab", 7},
      {"PictureTypeSequence = ab\rcd", "ab\rcd", 0},
      {"QPFirstFrame = 28abc", "", 28},
      {"QPFirstFrame\t=\t+5\r\n", "", 5},
      {"QPFirstFrame = 9 # a comment that the text ends in", "", 9},
      {"QPFirstFrame = 3\nQPFirstFrame = 4", "", 4},
      {"# nothing but a comment", "", 0},
      {"QPFirstFrame = 5 QPRemainingFrame", "", 5},  // one item left over is ignored
      {"QPFirstFrame=9", "", 0},                      // a single item left over, nothing assigned
  };
  for (const Case& c : cases) {
    ParseFresh(Base() + c.text);
    EXPECT_STREQ(inp->PictureTypeSequence, c.picture_type_sequence) << c.text;
    EXPECT_EQ(inp->QPFirstFrame, c.qp_first_frame) << c.text;
  }
}

TEST(EncoderConfig, OneDotPerAssignmentAndLaterSourcesOverrideOnlyTheirKeys) {
  ResetEncoder();
  testing::internal::CaptureStdout();
  Parse(Base() + "QPFirstFrame = 5\nQPRemainingFrame = 6");
  // Base holds four assignments and two more are added, hence six dots.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "......");
  // There is no reset before this parse, so QPFirstFrame and the width must survive from the first
  // text.
  Parse("QPRemainingFrame = 9");
  EXPECT_EQ(inp->QPFirstFrame, 5);
  EXPECT_EQ(inp->QPRemainingFrame, 9);
  EXPECT_EQ(inp->SourceWidth, 176);
}

// Parsing errors exit with 44, which tells them from the 144 of the value checks. In the first row
// QPFirstFrame=28 has no spaces and is a single item; with more items after it, it is taken as a
// parameter name and refused, whereas alone at the end of a text it is ignored.
TEST(EncoderConfig, ParsingErrorsNameTheItem) {
  struct Case {
    std::string text;
    const char* message;
  };
  // One character over the limit of 99.
  const std::string long_value(100, 'v');
  std::string many_items = Base();
  // Each line holds three items, so the loop adds 10002 to the 12 of Base and passes the limit of
  // 10000.
  for (int i = 0; i < 3334; ++i) many_items += "QPFirstFrame = 1\n";
  const Case cases[] = {
      {"QPFirstFrame=28\n" + Base(), " Parsing error in config file: Parameter Name 'QPFirstFrame=28' not recognized."},
      {Base() + "QPFirstFrame : 28", " Parsing error in config file: '=' expected as the second token in each line."},
      {Base() + "QPFirstFrame =", " Parsing error in config file: Parameter QPFirstFrame has no value."},
      {Base() + "QPFirstFrame = abc", " Parsing error: Expected numerical value for Parameter of QPFirstFrame, found 'abc'."},
      {Base() + "QPFirstFrame = 99999999999", "Value '99999999999' of Parameter QPFirstFrame is out of the range of an int."},
      {Base() + "TraceFile = " + long_value, "Value of Parameter TraceFile is longer than 99 characters."},
      {many_items, "more than 10000 items, the first one over is '"},
  };
  // The parse happens in a child process, so inp in this process is not touched by it.
  for (const Case& c : cases) EXPECT_EXIT(ParseFresh(c.text), ExitedWithCode(44), HasSubstr(c.message)) << c.text;

  // 99 characters fit.
  ParseFresh(Base() + "PictureTypeSequence = " + std::string(99, 's'));
  EXPECT_EQ(std::string(inp->PictureTypeSequence), std::string(99, 's'));
}

// With several bad settings the earliest check decides: the first row also has a bad width, yet
// the quantiser is reported. FrameSkip = -1 alone fails because 0 B-frames exceed -1; with
// NumberBFrames = -2 that comparison passes and the check for a negative count reports instead.
// The size 4112 is 257 * 16, so it passes the multiple-of-16 check and fails on the upper limit.
TEST(EncoderConfig, ChecksRunInOrderWithTheirMessagesAndCodes) {
  struct Case {
    const char* assignments;
    // 144 for a value that a check refuses, 244 for an input file that does not exist.
    int status;
    const char* message;
  };
  const Case cases[] = {
      {"QPFirstFrame = 32 SourceWidth = 180", 144, "Error input parameter quant_0,check configuration file"},
      {"QPRemainingFrame = -1", 144, "Error input parameter quant_n,check configuration file"},
      {"QPBPicture = 32", 144, "Error input parameter quant_B,check configuration file"},
      {"QPSPPicture = 32", 144, "Error input parameter quant_sp,check configuration file"},
      {"QPSP2Picture = -1", 144, "Error input parameter quant_sp_pred,check configuration file"},
      {"SPPicturePeriodicity = -1", 144, "Error input parameter sp_periodicity,check configuration file"},
      {"SearchRange = 40", 144, "Error in input parameter search_range, check configuration file"},
      {"SourceWidth = 180", 144, "Unsupported image format x=180,y=144, must be a multiple of 16"},
      {"SourceHeight = 0", 144, "Unsupported image format x=176,y=0, must be positive"},
      {"SourceWidth = -16", 144, "Unsupported image format x=-16,y=144, must be positive"},
      {"NumberofLeakyBuckets = 1", 144, "Number of Leaky Buckets should be between 2 and 255 but is 1 \n"},
      {"NumberofLeakyBuckets = 256", 144, "Number of Leaky Buckets should be between 2 and 255 but is 256 \n"},
      {"PartitionMode = 2", 144, "Unsupported Partition mode, must be between 0 and 1"},
      {"OutFileMode = 3", 144, "Unsupported Outpout file mode, must be between 0 and 2"},
      {"NumberBFrames = 1", 144, "Number of B-frames 1 can not exceed the number of frames skipped"},
      {"SymbolMode = 2", 144, "Unsupported symbol mode=2, use UVLC=0 or CABAC=1"},
      {"ChangeQPP = 32", 144, "Error input parameter ChangeQPP,check configuration file"},
      {"ChangeQPB = -1", 144, "Error input parameter ChangeQPB,check configuration file"},
      {"NumberBFrames = -1", 144, "Error input parameter NumberBFrames,check configuration file"},
      {"FrameSkip = -1 NumberBFrames = -2", 144, "Error input parameter NumberBFrames,check configuration file"},
      {"FrameSkip = -1", 144, "Number of B-frames 0 can not exceed the number of frames skipped"},
      {"SearchRange = -1", 144, "Error input parameter SearchRange,check configuration file"},
      {"LastFrameNumber = -1", 144, "Error input parameter LastFrameNumber,check configuration file"},
      {"MVResolution = 2", 144, "Error input parameter MVResolution,check configuration file"},
      {"RDOptimization = 3", 144, "Error input parameter RDOptimization,check configuration file"},
      {"RDOptimization = 2 NumberOfDecoders = 0", 144, "Error input parameter NumberOfDecoders,check configuration file"},
      {"RDOptimization = 2 NumberOfDecoders = 129", 144, "Error input parameter NumberOfDecoders,check configuration file"},
      {"LossRate = 101", 144, "Error input parameter LossRate,check configuration file"},
      {"LossRate = -1", 144, "Error input parameter LossRate,check configuration file"},
      {"SliceMode = 1 SliceArgument = 0", 144, "Error input parameter SliceArgument,check configuration file"},
      {"SourceWidth = 4112", 144, "Error input parameter SourceWidth,check configuration file"},
      {"SourceHeight = 4112", 144, "Error input parameter SourceHeight,check configuration file"},
      {"NumberRefereceFrames = 17", 144, "Error input parameter NumberRefereceFrames,check configuration file"},
      {"AdditionalReferenceFrame = 16", 144, "Error input parameter AdditionalReferenceFrame,check configuration file"},
      {"FramesToBeEncoded = -1", 144, "Error input parameter FramesToBeEncoded,check configuration file"},
      {"FramesToBeEncoded = 1048577", 144, "Error input parameter FramesToBeEncoded,check configuration file"},
      {"FrameSkip = 1024", 144, "Error input parameter FrameSkip,check configuration file"},
      {"LastFrameNumber = 1073741824", 144, "Error input parameter LastFrameNumber,check configuration file"},
      {"SliceMode = 2 SliceArgument = 268435456", 144, "Error input parameter SliceArgument,check configuration file"},
      {"InputFile = /nonexistent/source.yuv", 244, "Input file /nonexistent/source.yuv does not exist"},
  };
  for (const Case& c : cases)
    EXPECT_EXIT(ParseFresh(Base() + c.assignments), ExitedWithCode(c.status), HasSubstr(c.message)) << c.assignments;

  // The limits themselves pass.
  ParseFresh(Base() + "QPFirstFrame = 31 SearchRange = 39 NumberofLeakyBuckets = 255 OutFileMode = 2 LossRate = 100 "
                      "RDOptimization = 2 NumberOfDecoders = 1 SliceMode = 2 SliceArgument = 0 FrameSkip = 2 "
                      "NumberBFrames = 2");
  // A failed check would have ended the test program before this line. SliceArgument 0 passes here
  // because SliceMode is 2; with SliceMode 1 it is refused. NumberBFrames may equal FrameSkip but
  // not exceed it.
  EXPECT_EQ(inp->NumberofLeakyBuckets, 255);
  // The sizes are 256 macroblocks of 16 pixels, 1048576 is 2^20, 1073741823 is 2^30 - 1 and
  // 268435455 is 2^28 - 1. The next step up from each of these is refused in the table above.
  ParseFresh(Base() + "SourceWidth = 4096 SourceHeight = 4096 NumberRefereceFrames = 16 AdditionalReferenceFrame = 15 "
                      "FramesToBeEncoded = 1048576 FrameSkip = 1023 NumberBFrames = 1023 LastFrameNumber = 1073741823 "
                      "SliceMode = 2 SliceArgument = 268435455");
  EXPECT_EQ(inp->LastFrameNumber, 1073741823);
  ParseFresh(Base() + "RDOptimization = 2 NumberOfDecoders = 128");
  EXPECT_EQ(inp->NumberOfDecoders, 128);
  // Without the simulated decoders their number is not used.
  ParseFresh(Base() + "RDOptimization = 1 NumberOfDecoders = 100000");
  // The unused number is stored as given, neither clamped nor replaced.
  EXPECT_EQ(inp->NumberOfDecoders, 100000);
}

TEST(EncoderConfig, DerivedSettings) {
  ParseFresh(Base() + "NumberRefereceFrames = 0 InterSearch16x8 = 1 InterSearch4x4 = 1");
  // A request for 0 reference frames is raised to 1 instead of being refused.
  EXPECT_EQ(inp->NumberRefereceFrames, 1);
  // The first index is the block type, the second picks width or height. InterSearch16x8 fills
  // entry 2 and InterSearch4x4 entry 7; sizes that are not switched on stay 0 x 0.
  const int expected[8][2] = {{0, 0}, {0, 0}, {16, 8}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {4, 4}};
  for (int t = 0; t < 8; ++t) {
    EXPECT_EQ(inp->block_size[t][0], expected[t][0]) << t;
    EXPECT_EQ(inp->block_size[t][1], expected[t][1]) << t;
  }
  // The result is the key's position in config_map, so a key inserted ahead of NumberOfDecoders
  // shifts the 50 below. Names match by exact case, which is why intraperiod gives -1.
  EXPECT_EQ(FindConfigKey("IntraPeriod"), 0);
  EXPECT_EQ(FindConfigKey("NumberOfDecoders"), 50);
  EXPECT_EQ(FindConfigKey("intraperiod"), -1);
  // An entry with a null name and type -1 closes the table, so config_map needs kConfigKeyCount +
  // 1 entries.
  EXPECT_EQ(config_map[kConfigKeyCount].key_name, nullptr);
  EXPECT_EQ(config_map[kConfigKeyCount].value_type, -1);
}
