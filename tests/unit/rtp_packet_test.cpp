/*
 * Composes RTP packets from fields, compares the 12 header bytes with hand-written ones, then
 * parses a copy back to the same fields; a second test feeds the parser first bytes it must
 * refuse.
 */
#include <gtest/gtest.h>

#include <vector>

#include "common/rtp_packet.h"

using namespace h26l;

TEST(RtpPacket, HeaderBytesOfComposedPackets) {
  struct Case {
    int marker;
    int seq;
    std::uint32_t timestamp;
    std::vector<std::uint8_t> header;
  };
  // Multi-byte fields are low byte first: 3000 is 0x0BB8, stored B8 0B. The marker is the lowest
  // bit of the second byte, hence D3 against D2.
  const Case cases[] = {
      {1, 0, 0, {0x02, 0xD3, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x78, 0x56, 0x34, 0x12}},
      {0, 0x1234, 3000, {0x02, 0xD2, 0x34, 0x12, 0xB8, 0x0B, 0x00, 0x00, 0x78, 0x56, 0x34, 0x12}},
      {1, 65535, 0xFFFFFC18, {0x02, 0xD3, 0xFF, 0xFF, 0x18, 0xFC, 0xFF, 0xFF, 0x78, 0x56, 0x34, 0x12}},
  };
  for (const Case& c : cases) {
    RTPpacket p;
    p.M = c.marker;
    p.seq_number = c.seq;
    p.timestamp = c.timestamp;
    p.payload[0] = kRtpFullSlice;
    p.payload[1] = 0xAB;
    p.payload_length = 2;
    ASSERT_EQ(ComposeRTPpacket(&p), 0);
    EXPECT_EQ(p.packet_length, 14);
    EXPECT_EQ(std::vector<std::uint8_t>(p.packet.begin(), p.packet.begin() + 12), c.header) << "seq " << c.seq;
    EXPECT_EQ(p.packet[13], 0xAB);

    RTPpacket q;
    std::copy_n(p.packet.begin(), p.packet_length, q.packet.begin());
    q.packet_length = p.packet_length;
    ASSERT_EQ(DecomposeRTPpacket(&q), 0);
    EXPECT_EQ(q.M, c.marker);
    EXPECT_EQ(q.PT, kRtpPayloadType);
    EXPECT_EQ(q.seq_number, c.seq);
    EXPECT_EQ(q.timestamp, c.timestamp);
    EXPECT_EQ(q.ssrc, kRtpSsrc);
    EXPECT_EQ(q.payload_length, 2);
    EXPECT_EQ(q.payload[1], 0xAB);
  }
}

TEST(RtpPacket, HeadersOtherThanVersionTwoWithoutPaddingExtensionOrSourcesAreRefused) {
  // The version sits in the low two bits: 0x00 and 0x03 carry versions 0 and 3, while the others
  // keep version 2 and set one higher bit each.
  for (const std::uint8_t byte0 : {0x00, 0x03, 0x06, 0x0A, 0x12}) {
    RTPpacket p;
    p.packet[0] = byte0;
    p.packet_length = 13;
    EXPECT_EQ(DecomposeRTPpacket(&p, false), -1) << int{byte0};
  }
}
