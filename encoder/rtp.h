// The RTP packet file writer as the sequence and slice framing use it: the
// parameter-set packet, the RTP slice header, slice and partition packets,
// sequence numbers and timestamps.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "common/rtp_packet.h"

namespace enc {

// The writer's state for the whole run (owner: rtp.cpp).
struct RtpWriterState {
  int sequence_number = 0;       // of the next packet, modulo 2^16
  std::uint32_t timestamp = 0;   // of the current picture, 1000 per unit of tr
  int prev_tr = -1;              // tr of the previous picture, -1 before the first
  // The packet being composed, made on first use (its buffers are 128 KiB);
  // every packet sets all of it that it writes.
  std::unique_ptr<h26l::RTPpacket> packet;

  // A new run: sequence number 0, timestamp 0, no previous picture (part of
  // reset_encoder_state, and run again when an RTP file is opened).
  void reset() { *this = RtpWriterState{}; }
};
extern RtpWriterState rtp_writer;

// Appends one file record: length, time word -1, packet. 0, or -1 when a
// write fails.
int WriteRTPpacket(const h26l::RTPpacket* p, std::FILE* file);

// The parameter-set text of the run settings into buffer (capacity bytes);
// returns its length in bytes.
int FormatParameterSetText(char* buffer, int capacity);

// The parameter-set packet; returns its packet length in bytes.
int WriteRTPParameterSetPacket(std::FILE* file);
// Advances the RTP timestamp for a new picture.
void UpdateRTPTimestamp(int tr);
// Writes the RTP slice header into partition 0; returns its bits.
int WriteRTPSliceHeader();
// One slice or partition packet of the current slice; returns its packet
// length. Partition B and C packets carry the slice's picture id and slice id
// before the data (see PartitionHeaderBytes).
int WriteRTPSlicePacket(int marker, int kind, const std::uint8_t* data, int length, std::FILE* file);

// The picture id and the slice id of partition B and C packets: two unsigned
// UVLC codewords, the last byte completed with zero bits; returns the byte
// count (at most 9) written to out.
int PartitionHeaderBytes(int pic_id, int slice_id, std::uint8_t* out);

}  // namespace enc
