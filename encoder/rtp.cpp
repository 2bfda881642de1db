// RTP packet file writing.
#include "encoder/rtp.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "encoder/global.h"
#include "encoder/header.h"
#include "encoder/uvlc_writer.h"

namespace enc {

// Builds RTP packets in one reused buffer and appends them to a file as length-prefixed records.
// Both packet builders set the header fields and payload, then call ComposeAndWrite, which
// composes the packet and passes it to WriteRTPpacket. rtp_writer carries the sequence number and
// timestamp from packet to packet, so UpdateRTPTimestamp has to run for a picture before its
// packets are built. The RTP slice header bypasses this buffer: its fields go out through
// WriteHeaderField.
RtpWriterState rtp_writer;

namespace {

using h26l::PacketFailure;
using h26l::RTPpacket;

// The packet being composed.
RTPpacket& Packet() {
  // rtp_writer.reset() drops the packet along with the counters, so a reference returned here must
  // not be kept across a reset.
  if (!rtp_writer.packet) rtp_writer.packet = std::make_unique<RTPpacket>();
  return *rtp_writer.packet;
}

// Header fields of the next packet; the sequence number advances.
void SetHeaderFields(RTPpacket* p, int marker) {
  p->V = h26l::kRtpVersion;
  p->P = 0;
  p->X = 0;
  p->CC = 0;
  p->M = marker & 1;
  p->PT = h26l::kRtpPayloadType;
  // The packet takes the current number before the counter moves on, and 65535 is followed by 0.
  // Each call uses up one number, so it is made once per packet.
  p->seq_number = rtp_writer.sequence_number;
  rtp_writer.sequence_number = (rtp_writer.sequence_number + 1) % h26l::kRtpSequenceModulus;
  p->timestamp = rtp_writer.timestamp;
  p->ssrc = h26l::kRtpSsrc;
}

// Composing comes first because WriteRTPpacket reads packet and packet_length, not the header
// fields and payload that the builders fill.
void ComposeAndWrite(RTPpacket* p, std::FILE* file) {
  h26l::ComposeRTPpacket(p);
  if (WriteRTPpacket(p, file) != 0) {
    std::printf("Cannot write %d bytes of RTP packet to outfile, exit\n", p->packet_length);
    PacketFailure(-1);
  }
}

// The slice type of the RTP slice header: I 3, P 0, SP 2, B 1.
int RtpSliceType() {
  switch (img->pic_type) {
    case kIPicture:
      return 3;
    case kPPicture:
      return img->pic_subtype == kSubtypeSP ? 2 : 0;
    case kBPicture:
      return 1;
    default:
      std::printf("Panic: unknown picture type %d, exit\n", img->pic_type);
      PacketFailure(-1);
  }
}

}  // namespace

int WriteRTPpacket(const RTPpacket* p, std::FILE* file) {
  std::uint8_t prefix[h26l::kRtpRecordPrefixBytes];
  // The stored length leaves out the eight prefix bytes: a 100-byte packet starts with 64 00 00 00
  // in hex and takes 108 bytes of the file.
  h26l::put_le32(prefix, static_cast<std::uint32_t>(p->packet_length));
  h26l::put_le32(prefix + 4, 0xFFFFFFFFu);  // the time word, -1
  const auto length = static_cast<std::size_t>(p->packet_length);
  if (std::fwrite(prefix, 1, 4, file) != 4) return -1;
  if (std::fwrite(prefix + 4, 1, 4, file) != 4) return -1;
  if (std::fwrite(p->packet.data(), 1, length, file) != length) return -1;
  return 0;
}

int FormatParameterSetText(char* buffer, int capacity) {
  const bool multiple_refs = inp->NumberRefereceFrames > 1 || inp->AdditionalReferenceFrame != 0;
  // BufCycle covers every reference the stream uses: the encoder keeps
  // max(NumberRefereceFrames, AdditionalReferenceFrame + 1) of them.
  const int buf_cycle = img->ref_slot_count;
  const int n = std::snprintf(
      buffer, static_cast<std::size_t>(capacity),
      "a=H26L (0) MaxPicID %d            \n"
      "a=H26L (0) UseMultpred %d            \n"
      "a=H26L (0) BufCycle %d            \n"
      "a=H26L (0) PixAspectRatioX 1            \n"
      "a=H26L (0) PixAspectRatioY 1            \n"
      "a=H26L (0) DisplayWindowOffsetTop 0            \n"
      "a=H26L (0) DisplayWindowOffsetBottom 0            \n"
      "a=H26L (0) DisplayWindowOffsetRight 0            \n"
      "a=H26L (0) DisplayWindowOffsetLeft 0            \n"
      "a=H26L (0) XSizeMB %d            \n"
      "a=H26L (0) YSizeMB %d            \n"
      "a=H26L (0) EntropyCoding %s            \n"
      "a=H26L (0) MotionResolution %s            \n"
      "a=H26L (0) PartitioningType %s            \n"
      "a=H26L (0) IntraPredictionType %s            \n"
      "a=H26L (0) HRCParameters 0                        \n"
      "a=H26L (-1) FramesToBeEncoded %d            \n"
      "a=H26L (-1) FrameSkip %d            \n"
      "a=H26L (-1) SequenceFileName %s            %c%c",
      256, multiple_refs ? 1 : 0, buf_cycle, inp->SourceWidth / 16, inp->SourceHeight / 16,
      inp->SymbolMode == 0 ? "UVLC" : "CABAC", inp->MVResolution == 0 ? "quater" : "eigth",
      inp->PartitionMode == 0 ? "one" : "three", inp->UseConstrainedIntraPred == 0 ? "InterPredicted" : "NotInterPredicted",
      inp->FramesToBeEncoded, inp->FrameSkip, inp->InputFile, 4, 26);
  // snprintf returns the length the whole text would need, so the result is capped at the
  // characters really stored. With a capacity of 100 and a text of 900 characters this gives 99; a
  // formatting error gives 0.
  return n < 0 ? 0 : std::min(n, capacity - 1);
}

int WriteRTPParameterSetPacket(std::FILE* file) {
  RTPpacket& p = Packet();
  SetHeaderFields(&p, 1);
  p.payload[0] = h26l::kRtpParameterSet;
  // The text starts after the kind byte, hence the capacity of one less. The payload length counts
  // the kind byte but not the terminating null.
  const int text = FormatParameterSetText(reinterpret_cast<char*>(p.payload.data() + 1), h26l::kRtpMaxPayloadBytes - 1);
  p.payload_length = text + 1;
  ComposeAndWrite(&p, file);
  return p.packet_length;
}

void UpdateRTPTimestamp(int tr) {
  // The first call ignores tr and takes 0 as the previous value, so the second call measures its
  // step from 0.
  if (rtp_writer.prev_tr == -1) {
    rtp_writer.timestamp = 0;
    rtp_writer.prev_tr = 0;
    return;
  }
  int d = tr - rtp_writer.prev_tr;
  // A fall of more than 10 is taken as tr wrapping at 256; a smaller one is a real step back in
  // time. From 250 to 4, d is -246 and becomes 10, which adds 10000. From 6 to 4 it stays -2 and
  // the timestamp drops by 2000.
  if (d < -10) d += 256;
  // The timestamp counts modulo 2^32, as the packet carries it.
  rtp_writer.timestamp += static_cast<std::uint32_t>(1000 * static_cast<std::int64_t>(d));
  rtp_writer.prev_tr = tr;
}

int WriteRTPSliceHeader() {
  const Slice* slice = img->currSlice;
  const int slice_type = RtpSliceType();
  const int mbs_per_row = img->width / 16;
  int bits = WriteHeaderField("RTP-SH: Parameter Set", 0);
  bits += WriteHeaderField("RTP-SH: Picture ID", slice->pic_id);
  bits += WriteHeaderField("RTP-SH: Slice Type", slice_type);
  // At a width of 176 a row has 11 macroblocks, so macroblock 25 is written as X 3, Y 2.
  bits += WriteHeaderField("RTP-SH: FirstMBInSliceX", img->current_mb_nr % mbs_per_row);
  bits += WriteHeaderField("RTP-SH: FirstMBinSlinceY", img->current_mb_nr / mbs_per_row);
  bits += WriteHeaderField("RTP-SH: InitialQP", 31 - img->qp);
  if (slice_type == 2) bits += WriteHeaderField("RTP-SH: SP InitialQP", 31 - img->qp_sp);
  if (inp->PartitionMode == 1) bits += WriteHeaderField("RTP-SH: Slice ID", slice->slice_index);
  return bits;
}

int PartitionHeaderBytes(int pic_id, int slice_id, std::uint8_t* out) {
  Bitstream stream;
  stream.buffer.assign(16, 0);
  // The two codewords share one bit stream with no alignment between them; only the end is filled
  // up to a whole byte.
  for (const int value : {pic_id, slice_id}) {
    SyntaxElement se;
    MapUnsignedValue(value, 0, &se.bit_len, &se.info);
    BuildUVLCCodeword(&se);
    WriteUVLCBits(&se, &stream);
  }
  stream.flush_partial_byte();
  std::copy_n(stream.buffer.begin(), stream.byte_offset, out);
  return stream.byte_offset;
}

int WriteRTPSlicePacket(int marker, int kind, const std::uint8_t* data, int length, std::FILE* file) {
  // Partition B and C packets name the slice they belong to.
  std::uint8_t ids[16];
  int id_bytes = 0;
  if (kind == h26l::kRtpPartitionB || kind == h26l::kRtpPartitionC)
    id_bytes = PartitionHeaderBytes(img->currSlice->pic_id, img->currSlice->slice_index, ids);
  // The sum is made in 64 bits so that a huge length cannot overflow and slip under the limit. The
  // check has to precede the copies below, which do not test the payload's size themselves.
  const long long packet_length = static_cast<long long>(h26l::kRtpHeaderBytes) + 1 + id_bytes + length;
  if (packet_length > h26l::kRtpMaxPacketBytes) {
    std::printf("RTP packet of %lld bytes exceeds %d bytes, use smaller slices\n", packet_length,
                h26l::kRtpMaxPacketBytes);
    PacketFailure(-1);
  }
  RTPpacket& p = Packet();
  SetHeaderFields(&p, marker);
  p.payload[0] = static_cast<std::uint8_t>(kind);
  std::copy_n(ids, id_bytes, p.payload.begin() + 1);
  std::copy_n(data, length, p.payload.begin() + 1 + id_bytes);
  p.payload_length = 1 + id_bytes + length;
  ComposeAndWrite(&p, file);
  return p.packet_length;
}

}  // namespace enc
