// The decoder_rtp target's mutator (fuzzing build only): byte mutations of a
// whole RTP packet file seldom keep its record framing intact, so most
// mutations here work on the records themselves. An input is the settings
// byte, then records of a 32-bit little-endian packet length, a time word and
// the packet (12 header bytes, sequence number in bytes 2-3, then the
// payload); bytes after the last whole record are kept as a tail.
//
// A mutation changes one record's payload or header, drops, repeats or moves
// a record, renumbers one, cuts the file inside a record, or (one time in
// five) leaves the framing to the engine's own byte mutations. The crossover
// joins the first records of one input to the last records of another.
// With H26L_RTP_BYTE_MUTATION set in the environment every mutation is the
// engine's own (to compare the coverage that both reach).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "common/rtp_packet.h"

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t max_size);

namespace {

using Bytes = std::vector<std::uint8_t>;

struct ParsedInput {
  std::uint8_t settings = 0;
  std::vector<Bytes> packets;  // each with its 12-byte header
  Bytes tail;
};

ParsedInput parse(const std::uint8_t* data, std::size_t size) {
  ParsedInput in;
  if (size == 0) return in;
  in.settings = data[0];
  std::size_t at = 1;
  while (at + h26l::kRtpRecordPrefixBytes <= size) {
    const std::uint32_t length = h26l::get_le32(data + at);
    if (length < static_cast<std::uint32_t>(h26l::kRtpMinPacketBytes) ||
        length > size - at - h26l::kRtpRecordPrefixBytes)
      break;
    const std::uint8_t* packet = data + at + h26l::kRtpRecordPrefixBytes;
    in.packets.emplace_back(packet, packet + length);
    at += h26l::kRtpRecordPrefixBytes + length;
  }
  in.tail.assign(data + at, data + size);
  return in;
}

Bytes serialise(const ParsedInput& in) {
  Bytes out{in.settings};
  for (const Bytes& packet : in.packets) {
    std::uint8_t prefix[h26l::kRtpRecordPrefixBytes];
    h26l::put_le32(prefix, static_cast<std::uint32_t>(packet.size()));
    h26l::put_le32(prefix + 4, 0xFFFFFFFFu);
    out.insert(out.end(), prefix, prefix + sizeof prefix);
    out.insert(out.end(), packet.begin(), packet.end());
  }
  out.insert(out.end(), in.tail.begin(), in.tail.end());
  return out;
}

int sequence_number(const Bytes& packet) { return packet[2] | (packet[3] << 8); }

void set_sequence_number(Bytes& packet, int seq) {
  packet[2] = static_cast<std::uint8_t>(seq);
  packet[3] = static_cast<std::uint8_t>(seq >> 8);
}

// The engine's byte mutations on the payload of one packet.
void mutate_payload(Bytes& packet, std::size_t room) {
  const std::size_t payload = packet.size() - h26l::kRtpHeaderBytes;
  const std::size_t max_payload =
      std::min<std::size_t>(h26l::kRtpMaxPayloadBytes, std::min(room, 2 * payload + 16) + payload);
  Bytes buffer(packet.begin() + h26l::kRtpHeaderBytes, packet.end());
  buffer.resize(std::max(max_payload, payload));
  std::size_t size = LLVMFuzzerMutate(buffer.data(), payload, buffer.size());
  size = std::max<std::size_t>(size, 1);  // the payload kind byte stays
  packet.resize(h26l::kRtpHeaderBytes);
  packet.insert(packet.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(size));
}

}  // namespace

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t max_size,
                                               unsigned int seed) {
  static const bool byte_mutation_only = std::getenv("H26L_RTP_BYTE_MUTATION") != nullptr;
  if (byte_mutation_only) return LLVMFuzzerMutate(data, size, max_size);
  std::minstd_rand random(seed);
  auto below = [&](std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(random() % n); };
  ParsedInput in = parse(data, size);
  if (in.packets.empty() || below(5) == 0) return LLVMFuzzerMutate(data, size, max_size);

  const std::size_t n = in.packets.size();
  const std::size_t pick = below(n);
  Bytes& packet = in.packets[pick];
  switch (below(9)) {
    case 0:
    case 1:
    case 2:
      mutate_payload(packet, max_size > size ? max_size - size : 0);
      break;
    case 3:
      in.packets.erase(in.packets.begin() + static_cast<std::ptrdiff_t>(pick));
      break;
    case 4: {
      const Bytes copy = packet;
      in.packets.insert(in.packets.begin() + static_cast<std::ptrdiff_t>(below(n + 1)), copy);
      break;
    }
    case 5:
      std::swap(packet, in.packets[below(n)]);
      break;
    case 6: {
      // A step of the sequence number, small or wild.
      static const int kSteps[] = {1, -1, 2, -2, 3, 100, 32768};
      const int step = below(4) == 0 ? static_cast<int>(random()) : kSteps[below(std::size(kSteps))];
      set_sequence_number(packet, (sequence_number(packet) + step) & 0xFFFF);
      break;
    }
    case 7:
      packet[below(h26l::kRtpHeaderBytes)] ^= static_cast<std::uint8_t>(1u << below(8));
      break;
    default: {
      // The file ends inside a record.
      Bytes cut = serialise(in);
      const std::size_t keep = 1 + below(cut.size() - 1);
      std::memcpy(data, cut.data(), keep);
      return keep;
    }
  }
  if (below(8) == 0) in.settings ^= static_cast<std::uint8_t>(1u << below(4));
  const Bytes out = serialise(in);
  if (out.size() > max_size) return LLVMFuzzerMutate(data, size, max_size);
  std::memcpy(data, out.data(), out.size());
  return out.size();
}

extern "C" std::size_t LLVMFuzzerCustomCrossOver(const std::uint8_t* data1, std::size_t size1,
                                                 const std::uint8_t* data2, std::size_t size2, std::uint8_t* out,
                                                 std::size_t max_out_size, unsigned int seed) {
  std::minstd_rand random(seed);
  ParsedInput first = parse(data1, size1);
  const ParsedInput second = parse(data2, size2);
  const std::size_t keep = first.packets.empty() ? 0 : random() % (first.packets.size() + 1);
  const std::size_t from = second.packets.empty() ? 0 : random() % second.packets.size();
  first.packets.resize(keep);
  first.packets.insert(first.packets.end(), second.packets.begin() + static_cast<std::ptrdiff_t>(from),
                       second.packets.end());
  first.tail.clear();
  const Bytes joined = serialise(first);
  const std::size_t size = std::min(joined.size(), max_out_size);
  std::memcpy(out, joined.data(), size);
  return size;
}
