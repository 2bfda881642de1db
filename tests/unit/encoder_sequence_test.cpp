#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "encoder/sequence.h"
#include "encoder_test_support.h"

using namespace enc;
using namespace enc_test;

namespace {

struct Settings {
  int frames = 1;
  int intra_period = 0;
  int sp_period = 0;
  int frame_skip = 0;
  int b_frames = 0;
  int last_frame = 0;
  int refs = 1;
};

std::vector<CodingStep> Walk(const Settings& s) {
  ResetEncoder();
  InputSettings settings{};
  settings.FramesToBeEncoded = s.frames;
  settings.IntraPeriod = s.intra_period;
  settings.SPPicturePeriodicity = s.sp_period;
  settings.FrameSkip = s.frame_skip;
  settings.NumberBFrames = s.b_frames;
  settings.LastFrameNumber = s.last_frame;
  settings.NumberRefereceFrames = s.refs;
  return coding_order(settings);
}

// "I0 P3 B1 B2 ...": type and tr of each picture in coding order, with the
// source frame after a slash where it differs from tr.
std::string Order(const std::vector<CodingStep>& steps) {
  std::string out;
  for (const CodingStep& s : steps) {
    if (!out.empty()) out += ' ';
    out += s.pic_type == 0 ? "I" : s.pic_type == 2 ? "B" : s.pic_subtype == 3 ? "SP" : "P";
    out += std::to_string(s.tr);
    if (s.source_frame != s.tr) {
      out += '/';
      out += std::to_string(s.source_frame);
    }
  }
  return out;
}

}  // namespace

TEST(EncoderSequence, CodingOrderTypesAndTemporalReferences) {
  struct Case {
    const char* name;
    Settings settings;
    const char* order;
  };
  const Case cases[] = {
      {"only picture 0 is I", {4, 0, 0, 0, 0, 0, 1}, "I0 P1 P2 P3"},
      {"IntraPeriod 1", {3, 1, 0, 0, 0, 0, 1}, "I0 I1 I2"},
      {"IntraPeriod 10, SP every 5",
       {26, 10, 5, 0, 0, 0, 1},
       "I0 P1 P2 P3 P4 SP5 P6 P7 P8 P9 I10 P11 P12 P13 P14 SP15 P16 P17 P18 P19 I20 P21 P22 P23 P24 SP25"},
      {"two B pictures after each P", {3, 0, 0, 2, 2, 0, 1}, "I0 P3 B1 B2 P6 B4 B5"},
      {"FrameSkip 4, one B picture", {3, 0, 0, 4, 1, 0, 1}, "I0 P5 B2 P10 B7"},
      {"LastFrameNumber 10, FrameSkip 4", {99, 0, 0, 4, 0, 10, 1}, "I0 P5 P10"},
      {"LastFrameNumber 6, FrameSkip 4, one B", {99, 0, 0, 4, 1, 6, 1}, "I0 P5 B2 P6"},
      {"LastFrameNumber 7, FrameSkip 2, two B", {99, 0, 0, 2, 2, 7, 1}, "I0 P3 B1 B2 P6 B4 B5 P7"},
      {"LastFrameNumber 8, FrameSkip 3, three B", {99, 0, 0, 3, 3, 8, 1}, "I0 P4 B1 B2 B3 P8 B5 B6 B7"},
      {"B tr clamped before its P, source frame not", {2, 0, 0, 7, 4, 0, 1}, "I0 P8 B2 B4 B6 B7/8"},
  };
  for (const Case& c : cases) EXPECT_EQ(Order(Walk(c.settings)), c.order) << c.name;
}

TEST(EncoderSequence, ShortenedLastBRunStaysInTheSettings) {
  Walk({99, 0, 0, 4, 1, 6, 1});
  EXPECT_EQ(inp->FramesToBeEncoded, 3);
  EXPECT_EQ(inp->NumberBFrames, 0);
  EXPECT_EQ(seq->initial_b_frames, 1);
}

TEST(EncoderSequence, UsableReferencesGrowOverPPicturesAndFallBackAfterIAndLoneSP) {
  struct Case {
    const char* name;
    Settings settings;
    std::vector<int> refs;  // usable_refs when each picture is coded
  };
  const Case cases[] = {
      {"five references", {8, 0, 0, 0, 0, 0, 5}, {0, 1, 2, 3, 4, 5, 5, 5}},
      {"I every 4", {7, 4, 0, 0, 0, 0, 5}, {0, 1, 2, 3, 4, 1, 2}},
      {"SP without B run", {5, 0, 2, 0, 0, 0, 5}, {0, 1, 2, 1, 2}},
      {"SP with B run", {4, 0, 2, 1, 1, 0, 5}, {0, 1, 1, 2, 2, 3, 3}},
  };
  for (const Case& c : cases) {
    std::vector<int> refs;
    for (const CodingStep& s : Walk(c.settings)) refs.push_back(s.usable_refs);
    EXPECT_EQ(refs, c.refs) << c.name;
  }
}
