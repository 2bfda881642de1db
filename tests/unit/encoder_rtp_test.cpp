/*
 * Checks the RTP output of the encoder: timestamps, sequence numbers, the parameter set text, the
 * ids in front of a partition and the bits counted for a slice. The timestamp and sequence number
 * tests share the global rtp_writer and reset it first, since its state carries over from one
 * packet or picture to the next. Packets are written to temporary files and read back as records,
 * each an 8-byte record header followed by the RTP packet. The slice test walks these records to
 * compare the counted bits with the bytes in the file.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/rtp_packet.h"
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
  // In the last case the step from 250 to 4 is -246; being below -10 it becomes -246 + 256 = 10,
  // so 10000 is added to 250000. The step from 2 to 1 is just -1 and takes the timestamp back by
  // 1000.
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
  // Starting at the largest 16-bit value, the first packet carries 65535, the second 0, and the
  // writer is left at 1.
  rtp_writer.sequence_number = 65535;
  h26l::FilePtr file(std::tmpfile());
  const int first = WriteRTPParameterSetPacket(file.get());
  WriteRTPParameterSetPacket(file.get());
  std::fflush(file.get());
  std::rewind(file.get());
  // The returned length leaves out the 8-byte record header. Both packets carry the same parameter
  // set and have the same length, so two equal records are read.
  std::vector<std::uint8_t> bytes(2 * (8 + static_cast<std::size_t>(first)));
  ASSERT_EQ(std::fread(bytes.data(), 1, bytes.size(), file.get()), bytes.size());
  // Bytes 2 and 3 of an RTP header hold the sequence number, high byte first.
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
  // BufCycle is the larger of the reference count and the additional reference plus one: 2
  // references with additional number 3 need 4, while -1 adds nothing to 3. UseMultpred is 1 as
  // soon as more than one reference can occur.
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
    // The text ends in a fixed tail of twelve spaces and two control bytes, which lies within the
    // returned length.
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
  // The two codes are packed without a gap and the last byte is filled with zeros: 01001 and 011
  // fill 0x4B exactly, while 17 + 9 = 26 bits take four bytes with six zero bits at the end.
  for (const Case& c : cases) {
    std::uint8_t out[16];
    const int n = PartitionHeaderBytes(c.pic_id, c.slice_id, out);
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + n), c.bytes) << c.pic_id << " " << c.slice_id;
  }
}

// A slice's bits are the bytes of its partitions: the RTP slice header, the
// count and the data of partition A, the data of B and C. The payload kind
// byte and the ids that tie B and C to their slice are packet framing and
// count as little as the packet header.
TEST(EncoderRtp, SliceBitsCountThePartitionsAndNoPacketFraming) {
  struct Case {
    int partition_mode, symbol_mode;
  };
  for (const Case& c : {Case{0, 0}, Case{1, 0}, Case{0, 1}, Case{1, 1}}) {
    PictureSetup setup;
    setup.pic_type = 0;
    setup.out_file_mode = 1;
    setup.partition_mode = c.partition_mode;
    SetUpCodingPicture(setup);
    inp->SymbolMode = c.symbol_mode;
    // The slice is allocated again because SymbolMode changed after the picture was set up, and
    // its partitions have to suit the new mode.
    free_slice();
    alloc_slice();
    img->slice_index = 3;
    init_slice();
    files->bitstream_fp.reset(std::tmpfile());
    begin_slice();
    // Some data in every partition (with CABAC the terminated codes are data).
    if (c.symbol_mode == 0)
      for (int i = 0; i < img->currSlice->partition_count; ++i) {
        SyntaxElement se;
        MapUnsignedValue(100 + i, 0, &se.bit_len, &se.info);
        BuildUVLCCodeword(&se);
        // Partition i receives i + 1 copies, so the partitions differ in size and a mix-up between
        // them could change the sum.
        for (int k = 0; k <= i; ++k) WriteUVLCBits(&se, img->currSlice->partitions[i].bitstream);
      }
    img->current_mb_nr = img->mb_count;
    // Taken after begin_slice, so the difference covers what end_slice adds.
    const long long before = enc::stat->bit_count;
    end_slice();

    const std::string file = Contents(files->bitstream_fp.get());
    std::uint8_t ids[16];
    const int id_bytes = PartitionHeaderBytes(img->currSlice->pic_id, 3, ids);
    long long data_bytes = 0;
    int packets = 0;
    for (std::size_t at = 0; at + 8 <= file.size(); ++packets) {
      // Read as unsigned bytes, since a plain char above 127 could turn negative in the length or
      // the kind.
      const auto* record = reinterpret_cast<const std::uint8_t*>(file.data() + at);
      const int length = static_cast<int>(h26l::get_le32(record));
      const int kind = record[8 + 12];
      // Removes the 12 bytes of RTP header and the payload kind byte, and for B and C the ids as
      // well. A packet B of 40 bytes with one id byte counts as 40 - 12 - 1 - 1 = 26.
      data_bytes += length - 12 - 1 - (kind == h26l::kRtpPartitionB || kind == h26l::kRtpPartitionC ? id_bytes : 0);
      at += 8 + static_cast<std::size_t>(length);
    }
    EXPECT_EQ(packets, c.partition_mode == 0 ? 1 : 3) << c.partition_mode << " " << c.symbol_mode;
    EXPECT_EQ(enc::stat->bit_count - before, 8 * data_bytes) << c.partition_mode << " " << c.symbol_mode;
  }
}
