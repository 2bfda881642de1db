// RTP packet files: the record around each packet, the 12-byte packet header
// with its own bit and byte order, and the payload kinds. The encoder composes
// packets and the decoder decomposes them with the functions here, so that the
// two programs share one layout.
//
// A file is a sequence of records: the packet length L (header plus payload)
// as a 32-bit little-endian word, a 32-bit time word (written as -1, skipped on
// reading), then the L bytes of the packet. The header packs the RTP fields
// from the low bit of each byte up and stores multi-byte fields least
// significant byte first:
//   byte 0: bits 0-1 version V, bit 2 padding P, bit 3 extension X, bits 4-7 CSRC count CC
//   byte 1: bit 0 marker M, bits 1-7 payload type PT
//   bytes 2-3 sequence number, 4-7 timestamp, 8-11 SSRC
#pragma once

#include <cstdint>
#include <vector>

namespace h26l {

inline constexpr int kRtpHeaderBytes = 12;
inline constexpr int kRtpMaxPacketBytes = 65508;
inline constexpr int kRtpMaxPayloadBytes = kRtpMaxPacketBytes - kRtpHeaderBytes;  // 65496
// The smallest packet a record may hold: the header and the payload kind byte.
inline constexpr int kRtpMinPacketBytes = kRtpHeaderBytes + 1;
inline constexpr int kRtpRecordPrefixBytes = 8;  // length and time word
inline constexpr int kRtpVersion = 2;
inline constexpr int kRtpPayloadType = 105;
inline constexpr std::uint32_t kRtpSsrc = 0x12345678;
// Sequence numbers count modulo 2^16.
inline constexpr int kRtpSequenceModulus = 65536;

// Payload byte 0: what the packet carries.
enum RtpPayloadKind : int {
  kRtpFullSlice = 0,     // RTP slice header, then all slice data
  kRtpPartitionA = 1,    // RTP slice header with the slice id, then partition 0
  kRtpPartitionB = 2,    // picture id and slice id, then partition 1
  kRtpPartitionC = 3,    // picture id and slice id, then partition 2
  kRtpCompound = 4,      // never written
  kRtpSupplemental = 5,  // never written
  kRtpParameterSet = 6,  // the parameter-set text
};

// One packet with its header fields, payload and composed bytes.
struct RTPpacket {
  int V = kRtpVersion;
  int P = 0;
  int X = 0;
  int CC = 0;
  int M = 0;
  int PT = kRtpPayloadType;
  int seq_number = 0;
  std::uint32_t timestamp = 0;
  std::uint32_t ssrc = kRtpSsrc;
  std::vector<std::uint8_t> payload = std::vector<std::uint8_t>(kRtpMaxPayloadBytes);
  int payload_length = 0;
  std::vector<std::uint8_t> packet = std::vector<std::uint8_t>(kRtpMaxPacketBytes);
  int packet_length = 0;  // payload_length + 12
};

// Builds packet from the header fields and payload; sets packet_length. The
// payload must fit (payload_length at most kRtpMaxPayloadBytes).
int ComposeRTPpacket(RTPpacket* p);

// Takes the header fields from the packet_length bytes of packet and copies the
// payload. 0; or -1 when V is not 2 or P, X or CC is set (with report, after a
// message and the header on standard output).
int DecomposeRTPpacket(RTPpacket* p, bool report = true);

// The first bytes of the packet and its header fields, on standard output.
void PrintRTPHeader(const RTPpacket* p);

// Failures of the packet writer and reader end the program at once with
// code, their message already on standard output (flushed here).
[[noreturn]] void PacketFailure(int code);

// Little-endian 32-bit words of the records and the header.
inline void put_le32(std::uint8_t* out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline std::uint32_t get_le32(const std::uint8_t* in) {
  return std::uint32_t{in[0]} | (std::uint32_t{in[1]} << 8) | (std::uint32_t{in[2]} << 16) |
         (std::uint32_t{in[3]} << 24);
}

}  // namespace h26l
