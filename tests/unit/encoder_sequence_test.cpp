/*
 * Checks the order in which pictures are coded, their types, temporal references and usable
 * reference counts, and that a reset clears the state of a run. Walk turns a short settings record
 * into the encoder's settings and returns the steps of coding_order; Order writes these steps as a
 * line of text that the cases compare. Working out the order also changes the global settings and
 * sequence state, so Walk resets the encoder first. The last test fills many global records,
 * resets them and looks at each again.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "encoder/cabac.h"
#include "encoder/motion_search.h"
#include "encoder/rtp.h"
#include "encoder/scan_hooks.h"
#include "encoder/sequence.h"
#include "encoder_test_support.h"

using namespace enc;
using namespace enc_test;

namespace {

// The cases fill this by position, so the order of the fields matters: {3, 0, 0, 2, 2, 0, 1} means
// three frames, a frame skip of 2, two B pictures and one reference.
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
  // Value-initialised, so settings that are not copied below are zero.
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
    // None of the expected orders contains a slash, so each case also requires the source frame to
    // equal tr.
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
      {"LastFrameNumber 8, FrameSkip 4, four B: the last run at the same step",
       {99, 0, 0, 4, 4, 8, 1},
       "I0 P5 B1 B2 B3 B4 P8 B6 B7"},
      {"B tr clamped before its P reads its own frame", {2, 0, 0, 7, 4, 0, 1}, "I0 P8 B2 B4 B6 B7"},
  };
  for (const Case& c : cases) EXPECT_EQ(Order(Walk(c.settings)), c.order) << c.name;
}

TEST(EncoderSequence, ShortenedLastBRunStaysInTheSettings) {
  // Frame 6 with steps of 5 needs pictures 0, 5 and 6, so the 99 frames become 3. Between 5 and 6
  // there is no room for a B picture, so the count drops to 0, while the sequence record keeps the
  // configured 1.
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

// A run's state, however far it got, is gone after the reset: every record
// is as the program finds it at start (the unit tests rely on it, each
// starting from the reset).
TEST(EncoderSequence, ResetLeavesNothingOfAnEarlierRun) {
  PictureSetup setup;
  setup.pic_type = kBPicture;
  SetUpCodingPicture(setup);
  inp->NumberBFrames = 1;
  // The buffers are released and taken again so that they are allocated with NumberBFrames at 1.
  free_global_buffers();
  get_mem4global_buffers();
  InitializeFastFullIntegerSearch(8);
  // From here on, fields are given values other than their start values, so that a field the reset
  // misses fails its check below.
  search->fill_count = 7;
  search->known_costs.resize(2);
  staging_inp.QPFirstFrame = 20;
  enc::stat->bit_count = 1000;
  snr->avg_y = 30;
  seq->frame_bits.push_back(5000);
  seq->slice_counter = 3;
  img->skip_run_pending = 1;
  files->trace_fp.reset(std::tmpfile());
  files->trace_bit_counter = 42;
  ScanChoiceTable[2][1] = 1;
  intra_mode_memory() = {5, 2};
  rtp_writer.sequence_number = 9;
  rtp_writer.prev_tr = 4;

  reset_encoder_state();

  EXPECT_EQ(img->currSlice, nullptr);
  EXPECT_TRUE(img->mb_data.empty());
  EXPECT_EQ(img->width, 0);
  EXPECT_EQ(img->skip_run_pending, 0);
  EXPECT_EQ(inp->SourceWidth, 0);
  EXPECT_EQ(staging_inp.QPFirstFrame, 0);
  EXPECT_EQ(enc::stat->bit_count, 0);
  EXPECT_TRUE(enc::stat->mode_use_Bframe.empty());
  EXPECT_EQ(snr->avg_y, 0);
  EXPECT_TRUE(seq->frame_bits.empty());
  EXPECT_EQ(seq->slice_counter, 0);
  EXPECT_FALSE(files->trace_fp);
  EXPECT_EQ(files->trace_bit_counter, 0);
  EXPECT_TRUE(pic->recon_luma.empty());
  EXPECT_TRUE(pic->fwd_mv.empty());
  EXPECT_TRUE(refpic->mcef.empty());
  EXPECT_TRUE(refpic->Refbuf11.empty());
  EXPECT_EQ(search->BlockSAD.indices(), 0);
  EXPECT_TRUE(search->search_setup_done.empty());
  EXPECT_EQ(search->fill_count, 0u);
  EXPECT_TRUE(search->known_costs.empty());
  EXPECT_EQ(ScanChoiceTable[2][1], 0);
  EXPECT_EQ(intra_mode_memory().counter, 0);
  EXPECT_EQ(intra_mode_memory().previous, 0);
  EXPECT_EQ(rtp_writer.sequence_number, 0);
  // Unlike the other records checked here, prev_tr starts at -1 rather than at zero or empty.
  EXPECT_EQ(rtp_writer.prev_tr, -1);
}
