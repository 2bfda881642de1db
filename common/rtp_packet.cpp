/*
 * Converts between an RTPpacket's separate fields and the byte buffer it also holds, in both
 * directions. Composing and decomposing use the same bit and byte positions, so a change to one
 * must be mirrored in the other. Header errors come back as -1, while PacketFailure ends in
 * program_exit.
 */
#include "common/rtp_packet.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/error.h"

namespace h26l {

int ComposeRTPpacket(RTPpacket* p) {
  const int payload = std::clamp(p->payload_length, 0, kRtpMaxPayloadBytes);
  std::uint8_t* b = p->packet.data();
  // V takes the lowest bits and CC the highest; the masks stop an oversized field from spilling
  // into its neighbours.
  b[0] = static_cast<std::uint8_t>((p->V & 3) | ((p->P & 1) << 2) | ((p->X & 1) << 3) | ((p->CC & 15) << 4));
  // With M = 1 and PT = 5 this byte is 1 | 10 = 11.
  b[1] = static_cast<std::uint8_t>((p->M & 1) | ((p->PT & 127) << 1));
  b[2] = static_cast<std::uint8_t>(p->seq_number);
  b[3] = static_cast<std::uint8_t>(p->seq_number >> 8);
  put_le32(b + 4, p->timestamp);
  put_le32(b + 8, p->ssrc);
  std::memcpy(b + kRtpHeaderBytes, p->payload.data(), static_cast<std::size_t>(payload));
  // Counts the clamped payload, so it can be smaller than payload_length suggests.
  p->packet_length = payload + kRtpHeaderBytes;
  return 0;
}

int DecomposeRTPpacket(RTPpacket* p, bool report) {
  const std::uint8_t* b = p->packet.data();
  p->V = b[0] & 3;
  p->P = (b[0] >> 2) & 1;
  p->X = (b[0] >> 3) & 1;
  p->CC = b[0] >> 4;
  p->M = b[1] & 1;
  p->PT = b[1] >> 1;
  p->seq_number = b[2] | (b[3] << 8);
  p->timestamp = get_le32(b + 4);
  p->ssrc = get_le32(b + 8);
  // On rejection the header fields are already overwritten, but payload and payload_length keep
  // their earlier values.
  if (p->V != kRtpVersion || p->P != 0 || p->X != 0 || p->CC != 0) {
    if (!report) return -1;
    std::printf("DecomposeRTPpacket, RTP header consistency problem, header follows\n");
    PrintRTPHeader(p);
    return -1;
  }
  // A packet_length no larger than the header yields an empty payload.
  p->payload_length = std::clamp(p->packet_length - kRtpHeaderBytes, 0, kRtpMaxPayloadBytes);
  std::memcpy(p->payload.data(), b + kRtpHeaderBytes, static_cast<std::size_t>(p->payload_length));
  return 0;
}

void PrintRTPHeader(const RTPpacket* p) {
  // The dump ignores packet_length, so a short packet also shows bytes past its end.
  const int shown = std::min(30, static_cast<int>(p->packet.size()));
  for (int i = 0; i < shown; ++i) std::printf("%02x ", p->packet[static_cast<std::size_t>(i)]);
  std::printf("Version (V): %d\n", p->V);
  std::printf("Padding (P): %d\n", p->P);
  std::printf("Extension (X): %d\n", p->X);
  std::printf("CSRC count (CC): %d\n", p->CC);
  std::printf("Marker bit (M): %d\n", p->M);
  std::printf("Payload Type (PT): %d\n", p->PT);
  std::printf("Sequence Number: %d\n", p->seq_number);
  std::printf("Timestamp: %d\n", static_cast<int>(p->timestamp));
  std::printf("SSRC: %d\n", static_cast<int>(p->ssrc));
}

void PacketFailure(int code) {
  std::fflush(stdout);
  program_exit(code);
}

}  // namespace h26l
