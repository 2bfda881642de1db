#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "encoder/image.h"
#include "encoder/rtp.h"
#include "encoder_test_support.h"

using namespace enc;
using namespace enc_test;

TEST(EncoderRtp, TimestampsCount1000PerTemporalReferenceStep) {
  struct Case {
    std::vector<int> trs;
    std::vector<std::uint32_t> timestamps;
  };
  const Case cases[] = {
      {{0, 3, 6}, {0, 3000, 6000}},                          // FrameSkip 2
      {{0, 2, 1, 4, 3}, {0, 2000, 1000, 4000, 3000}},        // one B picture: back for the B
      {{0, 250, 4}, {0, 250000, 260000}},                    // a step below -10 counts modulo 256
  };
  for (const Case& c : cases) {
    rtp_writer.reset();
    std::vector<std::uint32_t> got;
    for (int tr : c.trs) {
      UpdateRTPTimestamp(tr);
      got.push_back(rtp_writer.timestamp);
    }
    EXPECT_EQ(got, c.timestamps);
  }
}

TEST(EncoderRtp, SequenceNumbersWrapAt65536) {
  ResetEncoder();
  SetQcifSettings();
  init_img();
  rtp_writer.reset();
  rtp_writer.sequence_number = 65535;
  h26l::FilePtr file(std::tmpfile());
  const int first = WriteRTPParameterSetPacket(file.get());
  WriteRTPParameterSetPacket(file.get());
  std::fflush(file.get());
  std::rewind(file.get());
  std::vector<std::uint8_t> bytes(2 * (8 + static_cast<std::size_t>(first)));
  ASSERT_EQ(std::fread(bytes.data(), 1, bytes.size(), file.get()), bytes.size());
  EXPECT_EQ(bytes[8 + 2], 0xFF);
  EXPECT_EQ(bytes[8 + 3], 0xFF);
  const std::size_t second = 8 + static_cast<std::size_t>(first) + 8;
  EXPECT_EQ(bytes[second + 2], 0x00);
  EXPECT_EQ(bytes[second + 3], 0x00);
  EXPECT_EQ(rtp_writer.sequence_number, 1);
  free_img();
}

TEST(EncoderRtp, ParameterSetTextNamesEveryReferenceTheStreamUses) {
  struct Case {
    int refs;
    int additional;
    const char* use_multpred;
    const char* buf_cycle;
  };
  const Case cases[] = {
      {1, 0, "UseMultpred 0 ", "BufCycle 1 "},  {5, 0, "UseMultpred 1 ", "BufCycle 5 "},
      {1, 2, "UseMultpred 1 ", "BufCycle 3 "},  {2, 3, "UseMultpred 1 ", "BufCycle 4 "},
      {3, -1, "UseMultpred 1 ", "BufCycle 3 "},
  };
  for (const Case& c : cases) {
    ResetEncoder();
    SetQcifSettings();
    inp->NumberRefereceFrames = c.refs;
    inp->AdditionalReferenceFrame = c.additional;
    init_img();
    char text[4096];
    const int length = FormatParameterSetText(text, sizeof text);
    const std::string s(text, static_cast<std::size_t>(length));
    EXPECT_NE(s.find(std::string("a=H26L (0) ") + c.use_multpred), std::string::npos) << c.refs << " " << c.additional;
    EXPECT_NE(s.find(std::string("a=H26L (0) ") + c.buf_cycle), std::string::npos) << c.refs << " " << c.additional;
    EXPECT_EQ(s.substr(s.size() - 14), "            \x04\x1a");
    free_img();
  }
}

TEST(EncoderRtp, PartitionHeaderBytesNameThePictureAndTheSlice) {
  struct Case {
    int pic_id;
    int slice_id;
    std::vector<std::uint8_t> bytes;
  };
  const Case cases[] = {
      {0, 0, {0xC0}},                       // 1, 1
      {5, 2, {0x4B}},                       // 01001, 011
      {255, 17, {0x00, 0x00, 0x82, 0x40}},  // sixteen 0 and 1, then 000001001
  };
  for (const Case& c : cases) {
    std::uint8_t out[16];
    const int n = PartitionHeaderBytes(c.pic_id, c.slice_id, out);
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + n), c.bytes) << c.pic_id << " " << c.slice_id;
  }
}
