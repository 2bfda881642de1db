/*
 * Checks how parameter sets sent as text end up in rtp_reader, and how a set taken from there
 * configures an ImageState and an InputSettings. Interpret feeds a text in; the tests then read
 * rtp_reader.parameter_sets directly or go through RTPActivateParameterSet. The reader and the
 * buffers record are program-wide, so state has to be reset between texts, and the activation
 * tests hold a DecoderStateReset as well. The last test stands apart and decodes the two ids of a
 * partition header.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decoder/image.h"
#include "decoder/rtp.h"
#include "decoder_test_stream.h"

using namespace dec;

namespace {

// The length is passed along, so a text may hold control bytes such as 0x04 and may stop in the
// middle of a line.
int Interpret(const std::string& text) {
  return RTPInterpretParameterSetPacket(reinterpret_cast<const byte*>(text.data()), static_cast<int>(text.size()));
}

// Here 0x04 follows padding on the same line and set 0 comes out valid; at the start of a line the
// same byte ends the text with the set not valid.
const std::string kEnd = std::string("a=H26L (-1) SequenceFileName x.yuv            ") + '\x04' + '\x1a';

// A complete set 0 for a QCIF stream, with the given extra lines before the end.
std::string Set0(const std::string& lines = "") {
  // Extra lines come after the defaults and win over them: with XSizeMB 22 added, the set holds 22
  // and not 11.
  return "a=H26L (0) MaxPicID 256            \n"
         "a=H26L (0) UseMultpred 1            \n"
         "a=H26L (0) BufCycle 2            \n"
         "a=H26L (0) XSizeMB 11            \n"
         "a=H26L (0) YSizeMB 9            \n"
         "a=H26L (0) EntropyCoding UVLC            \n"
         "a=H26L (0) MotionResolution eigth            \n"
         "a=H26L (0) PartitioningType three            \n"
         "a=H26L (0) IntraPredictionType NotInterPredicted            \n"
         "a=H26L (0) HRCParameters 0                        \n"
         "a=H26L (-1) FramesToBeEncoded 3            \n"
         "a=H26L (-1) FrameSkip 2            \n" +
         lines + kEnd;
}

}  // namespace

TEST(DecoderRtp, ParameterSetTextIntoTheSets) {
  rtp_reader.reset();
  ASSERT_EQ(Interpret(Set0()), 0);
  const ParameterSet& ps = rtp_reader.parameter_sets[0];
  EXPECT_EQ(ps.IsValid, 1);
  EXPECT_EQ(ps.MaxPicID, 256);
  EXPECT_EQ(ps.UseMultpred, 1);
  EXPECT_EQ(ps.BufCycle, 2);
  EXPECT_EQ(ps.XSizeMB, 11);
  EXPECT_EQ(ps.YSizeMB, 9);
  // Words are stored as numbers: UVLC gives 0, while eigth, three and NotInterPredicted give 1.
  EXPECT_EQ(ps.EntropyCoding, 0);
  EXPECT_EQ(ps.MotionResolution, 1);
  EXPECT_EQ(ps.PartitioningType, 1);
  EXPECT_EQ(ps.IntraPredictionType, 1);
  // FrameSkip stood on a (-1) line, so it is kept beside the sets and not in set 0.
  EXPECT_EQ(rtp_reader.sequence_frame_skip, 2);
}

// An error leaves the sets unmarked even when an earlier line was good: in the last case XSizeMB 4
// is read first, then the cut line gives -4 and set 0 stays not valid.
TEST(DecoderRtp, ParameterSetTextErrorsAndEdges) {
  struct Case {
    std::string text;
    int result;
    int valid_set;  // the set marked valid, -1 none
  };
  const Case cases[] = {
      {"a=H26L (0) EntropyCoding CABAC\n", 0, 0},
      {"a=H26L (3) XSizeMB 4", 0, 3},                   // the text may end without a newline
      {"a=H26L (0) XSizeMB 4\n\x04", 0, -1},            // 0x04 at a line start ends it, set not valid
      {"b=H26L (0) XSizeMB 4\n", -1, -1},               // EXPECT_ATTR
      {"a=H26L", -1, -1},                               // cut inside the attribute
      {"a=H26L 0) XSizeMB 4\n", -2, -1},                // EXPECT_PARSET
      {"a=H26L (0", -1, -1},                            // NO PARSET LISTEND at the end of the text
      {"a=H26L () XSizeMB 4\n", -1, -1},                // no set number
      {"a=H26L (0,1) XSizeMB 4\n", -1, -1},             // several sets
      {"a=H26L (10) XSizeMB 4\n", -1, -1},              // set numbers are 0..9
      {"a=H26L (99999999999) XSizeMB 4\n", -1, -1},
      {"a=H26L (0) Foo 4\n", -3, -1},                   // unknown parameter
      {"a=H26L (0) \n", -1, -1},                        // no key
      {"a=H26L (0) " + std::string(200, 'K') + " 4\n", -1, -1},
      {"a=H26L (0) XSizeMB x\n", -4, -1},               // EXPECT STRUCTVAL INT
      {"a=H26L (0) XSizeMB 99999999999\n", -4, -1},
      {"a=H26L (0) EntropyCoding \n", -5, -1},          // EXPECT STRUCTVAL STRING
      {"a=H26L (0) XSizeMB 4\na=H26L (0) XSizeMB", -4, -1},  // the value cut off
  };
  for (const Case& c : cases) {
    rtp_reader.reset();
    EXPECT_EQ(Interpret(c.text), c.result) << c.text;
    // With valid_set -1 no n matches, so every set must read 0.
    for (int n = 0; n < kParameterSetCount; ++n)
      EXPECT_EQ(rtp_reader.parameter_sets[n].IsValid, n == c.valid_set ? 1 : 0) << c.text << " set " << n;
  }
}

// A longer word still matches, a shorter one does not: UVLCX begins with UVLC and gives 0, but
// "on" lacks the last letter of "one" and gives 1.
TEST(DecoderRtp, WordsCountAsTheReferenceWhenTheyBeginWithIt) {
  struct Case {
    const char* line;
    int ParameterSet::*field;
    int value;
  };
  const Case cases[] = {
      {"EntropyCoding CABAC", &ParameterSet::EntropyCoding, 1},
      {"EntropyCoding UVLCX", &ParameterSet::EntropyCoding, 0},
      {"MotionResolution quater", &ParameterSet::MotionResolution, 0},
      {"PartitioningType one", &ParameterSet::PartitioningType, 0},
      {"PartitioningType on", &ParameterSet::PartitioningType, 1},
      {"IntraPredictionType InterPredicted", &ParameterSet::IntraPredictionType, 0},
  };
  for (const Case& c : cases) {
    rtp_reader.reset();
    ASSERT_EQ(Interpret(std::string("a=H26L (0) ") + c.line + "\n"), 0) << c.line;
    EXPECT_EQ(rtp_reader.parameter_sets[0].*c.field, c.value) << c.line;
  }
}

// Only set 0 is filled. Number 5 is in range but its set is not valid, 12 and -3 lie outside 0..9,
// and all three get the values of set 0.
TEST(DecoderRtp, ActivationSetsTheDecoderUpAndFallsBackToSetZero) {
  const dec_test::DecoderStateReset state;
  ASSERT_EQ(Interpret(Set0()), 0);
  for (int requested : {0, 5, 12, -3}) {
    // A request for the set already active does nothing, so the record is cleared to make each
    // round do the full set-up.
    rtp_reader.active_parameter_set = -1;
    ImageState img;
    InputSettings inp;
    ASSERT_TRUE(RTPActivateParameterSet(requested, &img, &inp)) << requested;
    // The number asked for is recorded, not the 0 used in its place; the repeated -3 below relies
    // on that.
    EXPECT_EQ(rtp_reader.active_parameter_set, requested);
    // Sizes are in macroblocks of 16 pixels: 11 * 16 = 176 and 9 * 16 = 144, with chroma at half
    // of each.
    EXPECT_EQ(img.width, 176);
    EXPECT_EQ(img.height, 144);
    EXPECT_EQ(img.chroma_width, 88);
    EXPECT_EQ(img.chroma_height, 72);
    EXPECT_EQ(inp.frame_buffer_size, 2);
    // One slot more than the BufCycle of 2.
    EXPECT_EQ(img.ref_slot_count, 3);
    EXPECT_EQ(inp.SymbolMode, 0);
    EXPECT_EQ(img.mv_resolution, 1);
    EXPECT_EQ(inp.PartitionMode, 1);
    EXPECT_EQ(inp.UseConstrainedIntraPred, 1);
    EXPECT_EQ(img.constrained_intra, 1);
  }
  // The active set again: nothing changes, even where the settings moved.
  ImageState img;
  InputSettings inp;
  EXPECT_TRUE(RTPActivateParameterSet(-3, &img, &inp));
  EXPECT_EQ(img.width, 0);

  // A text that stops at 0x04 leaves set 0 not marked valid; set 0 is still
  // used with the values it holds.
  rtp_reader.reset();
  std::string stopped = Set0();
  // Without kEnd the text ends in a newline, which puts the 0x04 at a line start.
  stopped.resize(stopped.size() - kEnd.size());
  stopped += '\x04';
  ASSERT_EQ(Interpret(stopped), 0);
  ASSERT_EQ(rtp_reader.parameter_sets[0].IsValid, 0);
  EXPECT_TRUE(RTPActivateParameterSet(0, &img, &inp));
  EXPECT_EQ(img.width, 176);
}

// The rows straddle the limits: 256 macroblocks (4096 pixels) and a BufCycle of 16 pass, 257 and
// 17 do not, nor do zero or negative sizes.
TEST(DecoderRtp, SetsWithSizesOrReferencesOutOfRangeAreRefused) {
  struct Case {
    const char* lines;
    bool buffers_allocated;
    bool accepted;
  };
  const Case cases[] = {
      {"a=H26L (0) XSizeMB 0            \n", false, false},
      {"a=H26L (0) YSizeMB 257            \n", false, false},
      {"a=H26L (0) XSizeMB -4            \n", false, false},
      {"a=H26L (0) BufCycle 0            \n", false, false},
      {"a=H26L (0) BufCycle 17            \n", false, false},
      {"a=H26L (0) XSizeMB 256            \na=H26L (0) BufCycle 16            \n", false, true},
      // Once the picture buffers exist (for 176 x 144 and BufCycle 2), a set
      // must keep their size and reference count.
      {"a=H26L (0) XSizeMB 22            \n", true, false},
      {"a=H26L (0) BufCycle 3            \n", true, false},
      {"a=H26L (0) EntropyCoding CABAC            \n", true, true},
  };
  const dec_test::DecoderStateReset state;
  for (const Case& c : cases) {
    rtp_reader.reset();
    ASSERT_EQ(Interpret(Set0(c.lines)), 0) << c.lines;
    ImageState img;
    InputSettings inp;
    // These values match set 0 without extra lines, so once buffers.allocated is true only a row
    // that changes the size or the BufCycle is refused.
    img.width = 176;
    img.height = 144;
    inp.frame_buffer_size = 2;
    buffers.allocated = c.buffers_allocated;
    EXPECT_EQ(RTPActivateParameterSet(0, &img, &inp), c.accepted) << c.lines;
    // A refused set must not be recorded as active, or the next request for it would count as
    // already done.
    EXPECT_EQ(rtp_reader.active_parameter_set, c.accepted ? 0 : -1) << c.lines;
    if (c.accepted) {
      EXPECT_EQ(inp.SymbolMode, std::string(c.lines).find("CABAC") != std::string::npos ? 1 : 0) << c.lines;
    }
    if (!c.accepted) {
      EXPECT_EQ(img.width, 176) << c.lines;
    }
  }
}

TEST(DecoderRtp, PartitionHeaderIds) {
  RTPSliceHeader h;
  // The bits are 0100 1011. Codeword 01001 carries the info bits 10, so its number is 4 + 2 - 1 =
  // 5; the remaining 011 carries the info bit 1 and gives 2 + 1 - 1 = 2.
  const byte ids[] = {0x4B};  // 5, 2
  EXPECT_EQ(InterpretPartitionHeader(ids, 1, &h), 1);
  EXPECT_EQ(h.PictureID, 5);
  EXPECT_EQ(h.SliceID, 2);
  const byte cut[] = {0x00, 0x00};  // a codeword that runs past the payload
  EXPECT_EQ(InterpretPartitionHeader(cut, 2, &h), -1);
  EXPECT_EQ(InterpretPartitionHeader(cut, 0, &h), -1);
}
