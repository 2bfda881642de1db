// RTP packet file reading and parameter sets.
//
// The file is untrusted: every record length is checked before its packet is
// read into the fixed buffers, every header codeword is read within its
// payload, and every slice-header field that places, sizes or quantises the
// slice is checked before the slice is used. A slice that fails is dropped
// and counts as lost. Loss is found by sequence number (modulo 2^16): the
// slice reader then hands the picture loop one lost span per call, each
// marking macroblocks that decoding has not reached, until the next received
// slice continues where decoding stands.
#include "decoder/rtp.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/types.h>

#include "common/error.h"
#include "common/uvlc_decode.h"
#include "decoder/bitstream.h"
#include "decoder/cabac.h"
#include "decoder/erc.h"
#include "decoder/config.h"
#include "decoder/header.h"
#include "decoder/image.h"

namespace dec {

RtpReaderState rtp_reader;

namespace {

using h26l::PacketFailure;
using h26l::RTPpacket;

RTPpacket& reader_packet() {
  if (!rtp_reader.packet) rtp_reader.packet = std::make_unique<RTPpacket>();
  return *rtp_reader.packet;
}

RTPpacket& lookahead_packet() {
  if (!rtp_reader.lookahead_packet) rtp_reader.lookahead_packet = std::make_unique<RTPpacket>();
  return *rtp_reader.lookahead_packet;
}

// Back to a record already read (the look-ahead, and a slice read again
// after the lost span before it).
void seek_to(std::FILE* file, off_t position) {
  if (position < 0 || fseeko(file, position, SEEK_SET) != 0)
    h26l::error_exit("RTP packet file: Cannot fseek in the bit stream file", 600);
}

int next_sequence_number(int seq) { return (seq + 1) % h26l::kRtpSequenceModulus; }

enum class RecordRead { kOk, kEnd, kDamaged };
// What a short record reports: everything (the slice reader), only a missing
// time word (the look-ahead), or nothing (the gathering of partitions, whose
// first record not taken is read again).
enum class Report { kAll, kTimeWord, kNone };

// Reads one record into p: its length word, time word and packet.
RecordRead read_record(std::FILE* file, RTPpacket* p, Report report) {
  std::uint8_t word[4];
  if (std::fread(word, 1, 4, file) != 4) return RecordRead::kEnd;
  const std::uint32_t length = h26l::get_le32(word);
  if (length < static_cast<std::uint32_t>(h26l::kRtpMinPacketBytes) ||
      length > static_cast<std::uint32_t>(h26l::kRtpMaxPacketBytes)) {
    if (report == Report::kAll)
      std::printf("RTP File corruption, packet length %u outside %d..%d, end of stream\n", length,
                  h26l::kRtpMinPacketBytes, h26l::kRtpMaxPacketBytes);
    return RecordRead::kDamaged;
  }
  if (std::fread(word, 1, 4, file) != 4) {
    if (report == Report::kAll) std::printf("RTP File corruption, unexpected end of file, tried to read intime\n");
    if (report == Report::kTimeWord) std::printf("RTPGetFollowingSliceHeader: File corruption, could not read Timestamp\n");
    return RecordRead::kDamaged;
  }
  if (std::fread(p->packet.data(), 1, length, file) != length) {
    if (report == Report::kAll)
      std::printf("RTP File corruption, unexpected end of file, tried to read %d bytes\n", static_cast<int>(length));
    return RecordRead::kDamaged;
  }
  p->packet_length = static_cast<int>(length);
  p->payload_length = p->packet_length - h26l::kRtpHeaderBytes;
  return RecordRead::kOk;
}

void decompose_or_exit(RTPpacket* p) {
  if (h26l::DecomposeRTPpacket(p) != 0) {
    std::printf("Errors reported by DecomposePacket(), exit\n");
    PacketFailure(-700);
  }
}

// Reads unsigned UVLC codewords from a byte range, never past its end.
class CodewordReader {
 public:
  CodewordReader(const byte* bytes, int length) : bytes_(bytes), length_(length) {}
  // The next code number, or false when the range ends inside the codeword.
  bool next(int* value) {
    int info = 0;
    // Index length_ - 1 is the last byte GETVLCSymbol may read.
    const int bits = GETVLCSymbol(bytes_, position_, &info, length_ - 1);
    if (bits < 0) return false;
    position_ += bits;
    *value = h26l::CodeNumber(bits, info);
    return true;
  }
  int bytes_used() const { return (position_ + 7) / 8; }

 private:
  const byte* bytes_;
  int length_;
  int position_ = 0;
};

const ParameterSet& set_or_zero(int id) {
  return rtp_reader.parameter_sets[id >= 0 && id < kParameterSetCount ? id : 0];
}

// The RTP slice header at the start of bytes: the bytes it takes (rounded up
// to whole bytes), or -1 when the payload ends inside it.
int InterpretSliceHeader(const byte* bytes, int length, bool with_slice_id, RTPSliceHeader* h) {
  CodewordReader r(bytes, length);
  int initial_qp = 0;
  *h = RTPSliceHeader{};
  if (!r.next(&h->ParameterSetId) || !r.next(&h->PictureID) || !r.next(&h->SliceType) ||
      !r.next(&h->FirstMBInSliceX) || !r.next(&h->FirstMBinSlinceY) || !r.next(&initial_qp))
    return -1;
  h->InitialQP = 31 - initial_qp;
  if (h->SliceType == 2) {
    int sp_qp = 0;
    if (!r.next(&sp_qp)) return -1;
    h->SPInitialQP = 31 - sp_qp;
  }
  if (with_slice_id && !r.next(&h->SliceID)) return -1;
  // The set that activation will use: an unusable id counts as set 0.
  const int id = h->ParameterSetId;
  const bool usable = id >= 0 && id < kParameterSetCount && rtp_reader.parameter_sets[id].IsValid;
  if (set_or_zero(usable ? id : 0).EntropyCoding == 1 && !r.next(&h->LastMBInSlice)) return -1;
  return r.bytes_used();
}

// What is wrong with the fields that place, size and quantise the slice,
// judged against the active parameter set; empty when nothing is.
std::string slice_header_problem(const ImageState* img, const RTPSliceHeader& h) {
  const int columns = img->width / 16;
  const int rows = img->height / 16;
  char text[160];
  text[0] = '\0';
  const int first = h.FirstMBInSliceX + columns * h.FirstMBinSlinceY;
  if (h.PictureID > 255) {
    std::snprintf(text, sizeof text, "RTP-SH: Picture ID %d out of range 0..255", h.PictureID);
  } else if (h.SliceType > 3) {
    std::snprintf(text, sizeof text, "RTP-SH: Slice Type %d unknown", h.SliceType);
  } else if (h.FirstMBInSliceX >= columns || h.FirstMBinSlinceY >= rows) {
    std::snprintf(text, sizeof text, "RTP-SH: first macroblock (%d, %d) outside the picture's %d x %d macroblocks",
                  h.FirstMBInSliceX, h.FirstMBinSlinceY, columns, rows);
  } else if (h.InitialQP < 0) {
    std::snprintf(text, sizeof text, "RTP-SH: InitialQP %d out of range 0..31", 31 - h.InitialQP);
  } else if (h.SliceType == 2 && h.SPInitialQP < 0) {
    std::snprintf(text, sizeof text, "RTP-SH: SP InitialQP %d out of range 0..31", 31 - h.SPInitialQP);
  } else if (h.LastMBInSlice > columns * rows - first) {
    std::snprintf(text, sizeof text, "SH Numbers of MB in Slice %d beyond the picture's %d macroblocks",
                  h.LastMBInSlice, columns * rows);
  }
  return text;
}

// The same check with its message; false when the slice cannot be used.
bool slice_header_acceptable(const ImageState* img, const RTPSliceHeader& h) {
  const std::string problem = slice_header_problem(img, h);
  if (problem.empty()) return true;
  if (h.SliceType > 3 && h.PictureID <= 255)
    std::printf("Panic: unknown Slice type %d, conceal by loosing slice\n", h.SliceType);
  else
    refuse_slice("%s", problem.c_str());
  return false;
}

// A slice comes in one packet or as partitions, as its parameter set says; a
// slice that does not (its elements would be looked for in partitions it
// does not have) is refused.
bool partitioning_fits(const InputSettings* inp, bool partitioned) {
  if (partitioned == (inp->PartitionMode == 1)) return true;
  return refuse_slice("RTP %s packet under a parameter set with %s", partitioned ? "partition A" : "full slice",
                      partitioned ? "one partition" : "three partitions");
}

// The parameter set the active set number stands for (set 0 for a number
// that was out of range or uninitialised when it was activated).
const ParameterSet& applied_parameter_set() {
  const int n = rtp_reader.active_parameter_set;
  return set_or_zero(n >= 0 && n < kParameterSetCount && rtp_reader.parameter_sets[n].IsValid ? n : 0);
}

// The decoder's picture type of an RTP slice type, with multiple references
// when the active set says so.
PictureType picture_type_of(int slice_type) {
  const bool multiple = applied_parameter_set().UseMultpred != 0;
  switch (slice_type) {
    case 0:
      return multiple ? kPicPMulti : kPicP;
    case 1:
      return multiple ? kPicBMulti : kPicB;
    case 2:
      return multiple ? kPicSPMulti : kPicSP;
    default:
      return kPicI;
  }
}

void RTPSetSliceParameters(ImageState* img, InputSettings*, const RTPSliceHeader& h) {
  Slice* slice = img->currSlice.get();
  slice->qp = img->qp = h.InitialQP;
  if (h.SliceType == 2) img->qp_sp = h.SPInitialQP;
  slice->first_mb = h.FirstMBInSliceX + (img->width / 16) * h.FirstMBinSlinceY;
  slice->slice_index = slice->first_mb == 0 ? 0 : slice->slice_index + 1;
  img->slice_index = slice->slice_index;
  slice->pic_type = img->pic_type = picture_type_of(h.SliceType);
  if (slice->first_mb == 0) {
    rtp_reader.first_slice_pic_type = slice->pic_type;
  } else if (slice->pic_type != rtp_reader.first_slice_pic_type) {
    std::printf("WARNING: mixed Slice types in a single picture -- interesting things may happen :-(\n");
  }
  slice->pic_id = img->tr = h.PictureID;
  const int mb_count = (img->width / 16) * (img->height / 16);
  slice->last_mb_nr = h.LastMBInSlice == 0 ? mb_count : slice->first_mb + h.LastMBInSlice;
}

// Empties a partition: no data, every byte that the last slice may have
// written back to 0, so that the bytes behind a slice's data read as zero bits.
void ResetPartitionBitstream(Bitstream* b) {
  std::fill_n(b->buffer.begin(), std::min(b->loaded_bytes, b->buffer.size()), byte{0});
  b->loaded_bytes = 0;
  b->bit_offset = 0;
  b->byte_offset = 0;
  b->byte_length = 0;
}

void load_partition(Bitstream* b, const byte* data, int length) {
  ResetPartitionBitstream(b);
  std::copy_n(data, length, b->buffer.begin());
  b->byte_length = length;
  b->loaded_bytes = static_cast<std::size_t>(length);
}

// Partitions B and C of the slice whose partition A was just taken: the
// kind-2 and kind-3 packets that follow it and name its picture and slice.
// The first packet that does not belong to the slice stays unread.
void gather_partitions(ImageState* img, std::FILE* file, const RTPSliceHeader& a) {
  Slice* slice = img->currSlice.get();
  RTPpacket& p = lookahead_packet();
  int last_kind = h26l::kRtpPartitionA;
  for (;;) {
    const off_t position = ftello(file);
    const RecordRead got = read_record(file, &p, Report::kNone);
    bool taken = false;
    if (got == RecordRead::kOk && h26l::DecomposeRTPpacket(&p, false) == 0) {
      const int kind = p.payload[0] & 0x0F;
      RTPSliceHeader ids;
      const int id_bytes = kind == h26l::kRtpPartitionB || kind == h26l::kRtpPartitionC
                               ? InterpretPartitionHeader(p.payload.data() + 1, p.payload_length - 1, &ids)
                               : -1;
      if (id_bytes >= 0 && kind > last_kind && ids.PictureID == a.PictureID && ids.SliceID == a.SliceID) {
        std::printf(kind == h26l::kRtpPartitionB ? "Found Type B Partition\n" : "Foudn type C partition\n");
        std::printf("InterpretPartitionHeader: PicId %d, SliceID %d \n", ids.PictureID, ids.SliceID);
        load_partition(slice->partitions[static_cast<std::size_t>(kind - 1)].bitstream.get(),
                       p.payload.data() + 1 + id_bytes, p.payload_length - 1 - id_bytes);
        rtp_reader.rtp_last_seq = p.seq_number;
        last_kind = kind;
        taken = true;
      }
    }
    if (!taken) {
      seek_to(file, position);
      return;
    }
  }
}

// Looks at the next slice packet without taking it: kEndOfStream at the end
// of the file, else kSamePicture or kNewPicture by its picture id. Sets the
// slice's next_lost when packets are missing before it (or its header cannot
// be read).
int RTPGetFollowingSliceHeader(ImageState* img, std::FILE* file) {
  Slice* slice = img->currSlice.get();
  const off_t position = ftello(file);
  RTPpacket& p = lookahead_packet();
  int expected = next_sequence_number(rtp_reader.rtp_last_seq);
  bool lost = false;
  int result = kEndOfStream;
  for (;;) {
    const RecordRead got = read_record(file, &p, Report::kTimeWord);
    if (got != RecordRead::kOk) {
      // A damaged record ends the stream; the slices it cut off count as lost.
      if (got == RecordRead::kDamaged) lost = true;
      break;
    }
    // A header that fails its check is reported here too; the slice reader
    // ends the run on it, and until then it counts as a lost slice.
    if (h26l::DecomposeRTPpacket(&p, true) != 0) {
      lost = true;
      result = kSamePicture;
      break;
    }
    if (p.seq_number != expected) lost = true;
    expected = next_sequence_number(p.seq_number);
    const int kind = p.payload[0] & 0x0F;
    if (kind != h26l::kRtpFullSlice && kind != h26l::kRtpPartitionA) continue;
    RTPSliceHeader h;
    if (InterpretSliceHeader(p.payload.data() + 1, p.payload_length - 1, kind == h26l::kRtpPartitionA, &h) < 0 ||
        !slice_header_problem(img, h).empty()) {
      // The slice reader drops it: a lost slice, of this picture as far as
      // can be told.
      lost = true;
      result = kSamePicture;
    } else {
      result = h.PictureID == slice->pic_id ? kSamePicture : kNewPicture;
    }
    break;
  }
  seek_to(file, position);
  slice->next_lost = lost ? 1 : 0;
  return result;
}

// Pictures wholly missing between the last picture begun and picture id
// next_id, judged by the sequence-level FrameSkip. An id behind the last one
// (a B picture) misses none.
int missing_pictures(int next_id) {
  if (rtp_reader.last_picture_id < 0) return 0;
  const int step = std::clamp(rtp_reader.sequence_frame_skip, 0, 255) + 1;
  const int distance = (next_id - rtp_reader.last_picture_id + 256) % 256;
  if (distance >= 128) return 0;
  return std::max(0, distance / step - 1);
}

// Hands the picture loop macroblocks first .. last (inclusive) as a lost slice
// of picture pic_id; next_start tells what follows.
int lost_span(ImageState* img, int first, int last, int pic_id, PictureType pic_type, int next_start) {
  Slice* slice = img->currSlice.get();
  slice->ei_flag = 1;
  slice->partitioned = 0;
  slice->partition_count = 1;
  slice->first_mb = first;
  slice->last_mb_nr = last;
  slice->next_start = next_start;
  slice->next_lost = 0;
  slice->slice_index = first == 0 ? 0 : slice->slice_index + 1;
  img->slice_index = slice->slice_index;
  slice->pic_id = img->tr = pic_id;
  if (first == 0) {
    slice->pic_type = img->pic_type = pic_type;
    rtp_reader.first_slice_pic_type = pic_type;
    rtp_reader.last_picture_id = pic_id;
  }
  std::printf("RTP packets lost: macroblocks %d to %d of picture %d are marked for concealment\n", first, last, pic_id);
  return 1;
}

int mb_count_of(const ImageState* img) { return (img->width / 16) * (img->height / 16); }

bool picture_in_progress(const ImageState* img) {
  return buffers.allocated && img->current_mb_nr > 0 && img->current_mb_nr < mb_count_of(img);
}

// At the end of the file: a picture begun runs lost to its end, then the
// stream ends.
int end_of_packets(ImageState* img) {
  rtp_reader.at_end = true;
  if (!picture_in_progress(img)) return kRtpEndOfFile;
  return lost_span(img, img->current_mb_nr, mb_count_of(img) - 1, img->currSlice->pic_id, img->pic_type,
                   kEndOfStream);
}

// What a received slice with header h (first macroblock first) means where
// decoding stands.
enum class Fit { kTake, kDrop, kLostBefore };

Fit judge_slice(const ImageState* img, const RTPSliceHeader& h, int first) {
  if (picture_in_progress(img)) {
    if (h.PictureID != img->currSlice->pic_id) return Fit::kLostBefore;  // the rest of this picture is missing
    // Slices of a picture start in order; one behind where decoding stands
    // (the slice before read too far) is decoded over it.
    if (first <= img->currSlice->first_mb) {
      refuse_slice("RTP slice at macroblock %d does not follow the slice at macroblock %d", first,
                   img->currSlice->first_mb);
      return Fit::kDrop;
    }
    return first > img->current_mb_nr ? Fit::kLostBefore : Fit::kTake;
  }
  if (rtp_reader.loss_pending && missing_pictures(h.PictureID) > 0) return Fit::kLostBefore;
  return first > 0 ? Fit::kLostBefore : Fit::kTake;
}

// The lost span before a received slice with header h: the rest of the
// picture in progress, a whole missing picture, or the start of h's picture.
int lost_span_before(ImageState* img, const RTPSliceHeader& h, int first) {
  const int mb_count = mb_count_of(img);
  if (picture_in_progress(img)) {
    const bool same_picture = h.PictureID == img->currSlice->pic_id;
    return lost_span(img, img->current_mb_nr, same_picture ? first - 1 : mb_count - 1, img->currSlice->pic_id,
                     img->pic_type, same_picture ? kSamePicture : kNewPicture);
  }
  if (rtp_reader.loss_pending && missing_pictures(h.PictureID) > 0) {
    const int step = std::clamp(rtp_reader.sequence_frame_skip, 0, 255) + 1;
    return lost_span(img, 0, mb_count - 1, (rtp_reader.last_picture_id + step) % 256, picture_type_of(0), kNewPicture);
  }
  return lost_span(img, 0, first - 1, h.PictureID, picture_type_of(h.SliceType), kSamePicture);
}

}  // namespace

void RtpReaderState::reset() {
  std::unique_ptr<RTPpacket> kept_packet = std::move(packet);
  std::unique_ptr<RTPpacket> kept_lookahead = std::move(lookahead_packet);
  *this = RtpReaderState{};
  packet = std::move(kept_packet);
  lookahead_packet = std::move(kept_lookahead);
}

int InterpretPartitionHeader(const byte* bytes, int length, RTPSliceHeader* header) {
  CodewordReader r(bytes, length);
  if (!r.next(&header->PictureID) || !r.next(&header->SliceID)) return -1;
  return r.bytes_used();
}

int RTPInterpretParameterSetPacket(const byte* data, int length) {
  // A terminated copy: every scan below stops at its end.
  const std::string copy(reinterpret_cast<const char*>(data), static_cast<std::size_t>(std::max(length, 0)));
  const char* text = copy.c_str();
  const int n = static_cast<int>(copy.size());
  RtpReaderState& s = rtp_reader;
  int p = 0;
  int set = 0;
  auto error = [&](const char* what, const char* where, int code) {
    std::printf("Parsing error %s in Header %s: position %d, packet %s\n", what, where, p, text + std::min(p, n));
    return code;
  };
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  // The run of non-blank characters from position at; its length.
  auto word_length = [&](int at) {
    int k = at;
    while (k < n && text[k] != '\0' && !is_space(text[k])) ++k;
    return k - at;
  };
  constexpr int kMaxWord = 100;

  while (p < n) {
    if (text[p] == 0x04) return 0;
    if (n - p < 7 || std::memcmp(text + p, "a=H26L ", 7) != 0) return error("EXPECT_ATTR", "Packet", -1);
    p += 7;
    if (p >= n || text[p] != '(') return error("EXPECT_PARSET", "Packet", -2);
    ++p;
    const bool negative = p < n && text[p] == '-';
    if (negative) ++p;
    int digits = 0;
    long long number = 0;
    for (; p < n && text[p] >= '0' && text[p] <= '9'; ++p, ++digits)
      number = std::min(10 * number + (text[p] - '0'), 1000000LL);  // large enough to be refused
    if (p < n && text[p] == ',') {
      std::printf("Update of more than one prameter set not yet supported\n");
      return -1;
    }
    if (digits == 0 || p >= n || text[p] != ')') return error("NO PARSET LISTEND", "Packet", -1);
    if (!negative) {
      if (number >= kParameterSetCount) {
        std::printf("Parsing error: parameter set %lld outside 0..%d in Header Packet: position %d, packet %s\n", number,
                    kParameterSetCount - 1, p, text + p);
        return -1;
      }
      set = static_cast<int>(number);
    }
    p = std::min(p + 2, n);  // past ")" and the blank

    const int key_length = word_length(p);
    if (key_length == 0 || key_length > kMaxWord) return error("EXPECT STRUCTNAME STRING", "packet", -1);
    const std::string key(text + p, static_cast<std::size_t>(key_length));
    p = std::min(p + key_length + 1, n);

    ParameterSet& ps = s.parameter_sets[set];
    struct IntKey {
      const char* name;
      int* target;  // null: read and not used
    };
    const IntKey int_keys[] = {
        {"MaxPicID", &ps.MaxPicID},
        {"BufCycle", &ps.BufCycle},
        {"UseMultpred", &ps.UseMultpred},
        {"PixAspectRatioX", &ps.PixAspectRatioX},
        {"PixAspectRatioY", &ps.PixAspectRatioY},
        {"DisplayWindowOffsetTop", &ps.DisplayWindowOffsetTop},
        {"DisplayWindowOffsetBottom", &ps.DisplayWindowOffsetBottom},
        {"DisplayWindowOffsetRight", &ps.DisplayWindowOffsetRight},
        {"DisplayWindowOffsetLeft", &ps.DisplayWindowOffsetLeft},
        {"XSizeMB", &ps.XSizeMB},
        {"YSizeMB", &ps.YSizeMB},
        {"HRCParameters", &ps.HRCParameters},
        {"FramesToBeEncoded", nullptr},
        {"FrameSkip", &s.sequence_frame_skip},
    };
    struct WordKey {
      const char* name;
      int* target;            // null: read and not used
      const char* reference;  // the word that gives 0
    };
    const WordKey word_keys[] = {
        {"EntropyCoding", &ps.EntropyCoding, "UVLC"},
        {"MotionResolution", &ps.MotionResolution, "quater"},
        {"PartitioningType", &ps.PartitioningType, "one"},
        {"IntraPredictionType", &ps.IntraPredictionType, "InterPredicted"},
        {"SequenceFileName", nullptr, ""},
    };
    const IntKey* int_key = nullptr;
    const WordKey* word_key = nullptr;
    for (const IntKey& k : int_keys)
      if (key == k.name) int_key = &k;
    for (const WordKey& k : word_keys)
      if (key == k.name) word_key = &k;
    if (!int_key && !word_key) {
      std::printf("Syntax Error: unknown Parameter %s\n", key.c_str());
      std::printf("Parsing error in Header Packet: position %d, packet %s\n", p, text);
      return -3;
    }

    int v = p;
    while (v < n && (text[v] == ' ' || text[v] == '\t')) ++v;
    if (int_key) {
      const bool minus = v < n && text[v] == '-';
      if (v < n && (text[v] == '-' || text[v] == '+')) ++v;
      long long value = 0;
      int value_digits = 0;
      for (; v < n && text[v] >= '0' && text[v] <= '9' && value_digits <= 10; ++v, ++value_digits)
        value = 10 * value + (text[v] - '0');
      if (minus) value = -value;
      if (value_digits == 0 || value_digits > 10 || value > INT32_MAX || value < INT32_MIN)
        return error("EXPECT STRUCTVAL INT", "Packet", -4);
      if (int_key->target) *int_key->target = static_cast<int>(value);
    } else {
      const int value_length = word_length(v);
      if (value_length == 0) return error("EXPECT STRUCTVAL STRING", "Packet", -5);
      if (word_key->target) {
        const std::size_t reference_length = std::strlen(word_key->reference);
        const bool begins = static_cast<std::size_t>(value_length) >= reference_length &&
                            std::memcmp(text + v, word_key->reference, reference_length) == 0;
        *word_key->target = begins ? 0 : 1;
      }
    }
    // On to the byte after the next newline.
    const char* newline = static_cast<const char*>(std::memchr(text + p, '\n', static_cast<std::size_t>(n - p)));
    p = newline ? static_cast<int>(newline - text) + 1 : n;
  }
  s.parameter_sets[set].IsValid = 1;
  return 0;
}

bool RTPActivateParameterSet(int n, ImageState* img, InputSettings* inp) {
  RtpReaderState& s = rtp_reader;
  if (n == s.active_parameter_set) return true;
  int used = n;
  if (n < 0 || n >= kParameterSetCount) {
    std::printf("Parameter Set %d out of range, conceal to 0\n", n);
    used = 0;
  } else if (s.parameter_sets[n].IsValid == 0) {
    std::printf("Try to use uninitialized Parameter Set %d, conceal to 0\n", n);
    used = 0;
  }
  const ParameterSet& ps = s.parameter_sets[used];
  if (ps.XSizeMB < 1 || ps.XSizeMB > kMaxPictureSideMbs || ps.YSizeMB < 1 || ps.YSizeMB > kMaxPictureSideMbs) {
    std::printf("Parameter Set %d refused: picture size of %d x %d macroblocks out of range 1..%d\n", used, ps.XSizeMB,
                ps.YSizeMB, kMaxPictureSideMbs);
    return false;
  }
  if (ps.BufCycle < 1 || ps.BufCycle > kMaxFrameBufferSize) {
    std::printf("Parameter Set %d refused: BufCycle %d out of range 1..%d\n", used, ps.BufCycle, kMaxFrameBufferSize);
    return false;
  }
  // The picture buffers keep the size and reference count of the first picture.
  if (buffers.allocated &&
      (16 * ps.XSizeMB != img->width || 16 * ps.YSizeMB != img->height || ps.BufCycle != inp->frame_buffer_size)) {
    std::printf("Parameter Set %d refused: picture size %d x %d or BufCycle %d differs from the stream's\n", used,
                16 * ps.XSizeMB, 16 * ps.YSizeMB, ps.BufCycle);
    return false;
  }
  s.active_parameter_set = n;
  inp->frame_buffer_size = ps.BufCycle;
  img->ref_slot_count = ps.BufCycle + 1;
  img->width = 16 * ps.XSizeMB;
  img->chroma_width = 8 * ps.XSizeMB;
  img->height = 16 * ps.YSizeMB;
  img->chroma_height = 8 * ps.YSizeMB;
  inp->SymbolMode = ps.EntropyCoding != 0 ? 1 : 0;
  img->mv_resolution = ps.MotionResolution;
  inp->PartitionMode = ps.PartitioningType;
  inp->UseConstrainedIntraPred = ps.IntraPredictionType;
  // The constrained-intra map is made with the picture buffers.
  if (!buffers.allocated) img->constrained_intra = inp->UseConstrainedIntraPred;
  return true;
}

void RTPSequenceHeader(ImageState* img, InputSettings* inp, std::FILE* file) {
  RTPpacket& p = reader_packet();
  switch (read_record(file, &p, Report::kAll)) {
    case RecordRead::kOk:
      break;
    case RecordRead::kEnd:
      return;
    case RecordRead::kDamaged:
      rtp_reader.at_end = true;
      return;
  }
  decompose_or_exit(&p);
  if (p.payload[0] != h26l::kRtpParameterSet) {
    std::printf("RTPSequenceHeader: Expect Header Packet (FirstByet = 6), found packet type %d\n", p.payload[0]);
    PacketFailure(-1);
  }
  rtp_reader.rtp_last_seq = p.seq_number;
  const int result = RTPInterpretParameterSetPacket(p.payload.data() + 1, p.payload_length - 1);
  if (result < 0) std::printf("RTPInterpretParameterSetPacket returns error %d\n", result);
  RTPActivateParameterSet(0, img, inp);
  img->pic_number = 0;
}

int ReadRTPSlicePackets(ImageState* img, InputSettings* inp, std::FILE* file) {
  RtpReaderState& s = rtp_reader;
  Slice* slice = img->currSlice.get();
  if (s.at_end) return end_of_packets(img);
  RTPpacket& p = reader_packet();
  for (;;) {
    const off_t position = ftello(file);
    if (read_record(file, &p, Report::kAll) != RecordRead::kOk) return end_of_packets(img);
    decompose_or_exit(&p);
    if (p.seq_number != next_sequence_number(s.rtp_last_seq)) s.loss_pending = true;
    const int kind = p.payload[0] & 0x0F;
    switch (kind) {
      case h26l::kRtpFullSlice:
      case h26l::kRtpPartitionA:
        break;
      case h26l::kRtpPartitionB:
      case h26l::kRtpPartitionC:
        // Its partition A is lost, and with it the slice.
        std::printf("Partition %c packet without its partition A, dropped\n", kind == h26l::kRtpPartitionB ? 'B' : 'C');
        s.rtp_last_seq = p.seq_number;
        s.loss_pending = true;
        continue;
      case h26l::kRtpCompound:
        std::printf("Comound packets not yet implemented, exit()\n");
        PacketFailure(-700);
      case h26l::kRtpSupplemental:
        std::printf("SUPP packets not yet implemented, exit()\n");
        PacketFailure(-700);
      case h26l::kRtpParameterSet: {
        std::printf("Found header packet\n");
        const int result = RTPInterpretParameterSetPacket(p.payload.data() + 1, p.payload_length - 1);
        if (result < 0) std::printf("RTPInterpretParameterSetPacket returns error %d\n", result);
        s.rtp_last_seq = p.seq_number;
        continue;
      }
      default:
        std::printf("RTP First Byte 0x%x, type %d not defined, exit\n", p.payload[0], kind);
        PacketFailure(-1);
    }

    RTPSliceHeader h;
    const bool partitioned = kind == h26l::kRtpPartitionA;
    const int header_bytes = InterpretSliceHeader(p.payload.data() + 1, p.payload_length - 1, partitioned, &h);
    bool usable = header_bytes >= 0;
    if (!usable) refuse_slice("RTP slice header cut short by the end of its packet");
    usable = usable && RTPActivateParameterSet(h.ParameterSetId, img, inp) && slice_header_acceptable(img, h) &&
             partitioning_fits(inp, partitioned);
    Fit fit = Fit::kDrop;
    const int first = h.FirstMBInSliceX + (img->width / 16) * h.FirstMBinSlinceY;
    if (usable) fit = judge_slice(img, h, first);
    if (fit == Fit::kDrop) {
      s.rtp_last_seq = p.seq_number;
      s.loss_pending = true;
      continue;
    }
    if (fit == Fit::kLostBefore) {
      // The slice is read again by a later call, once the macroblocks before
      // it are handed over as lost; its number is then the expected one.
      seek_to(file, position);
      s.rtp_last_seq = (p.seq_number + h26l::kRtpSequenceModulus - 1) % h26l::kRtpSequenceModulus;
      return lost_span_before(img, h, first);
    }

    s.rtp_last_seq = p.seq_number;
    s.loss_pending = false;
    slice->ei_flag = 0;
    slice->partitioned = partitioned ? 1 : 0;
    slice->partition_count = partitioned ? 3 : 1;
    if (partitioned) std::printf("Found Type A Patrition\n");
    RTPSetSliceParameters(img, inp, h);
    if (slice->first_mb == 0) s.last_picture_id = h.PictureID;
    load_partition(slice->partitions[0].bitstream.get(), p.payload.data() + 1 + header_bytes,
                   p.payload_length - 1 - header_bytes);
    for (std::size_t i = 1; i < slice->partitions.size(); ++i) ResetPartitionBitstream(slice->partitions[i].bitstream.get());
    if (partitioned) gather_partitions(img, file, h);
    if (inp->SymbolMode == 1)
      for (int i = 0; i < slice->partition_count; ++i) {
        DataPartition& partition = slice->partitions[static_cast<std::size_t>(i)];
        cabac_start_decoding(&partition.arith_state, partition.bitstream->buffer.data(), 0, partition.bitstream.get());
      }
    slice->next_start = RTPGetFollowingSliceHeader(img, file);
    return 1;
  }
}

int readSlice_RTP(ImageState* img, InputSettings* inp) {
  if (ReadRTPSlicePackets(img, inp, files.bitstream_fp.get()) == kRtpEndOfFile) return kEndOfStream;
  // The slice's parameter set may have changed the entropy coder or the
  // partitions: its readers are installed again.
  select_slice_readers(img, inp);
  return img->currSlice->first_mb == 0 ? kNewPicture : kSamePicture;
}

int ReadElementRTP(SyntaxElement* se, ImageState*, InputSettings*, DataPartition* partition) {
  Bitstream* b = partition->bitstream.get();
  int info = 0;
  const int bits = GETVLCSymbol(b->buffer.data(), b->bit_offset, &info, b->byte_length);
  bool have_codeword = bits >= 0;
  if (have_codeword) {
    se->bit_len = bits;
    se->info = info;
    b->bit_offset += bits;
  } else {
    std::printf("RTP_symbols_available returns FALSE: GETVLCSymbol returns -1\n");
    SetElementConcealment(se->se_type);
  }
  if (GetConcealedElement(se)) have_codeword = true;
  // Without a codeword the element keeps the values it came with.
  if (!have_codeword) return 1;
  se->uvlc_map(se->bit_len, se->info, &se->value_a, &se->value_b);
  TraceCodeword(se->trace, se->bit_len, se->info, se->value_a, se->value_b);
  return 1;
}

int RTPSliceDataEnded(ImageState* img, InputSettings* inp) {
  const int index = h26l::SEPartitionMap[inp->PartitionMode][h26l::SE_MBTYPE];
  const Bitstream* b = img->currSlice->partitions[static_cast<std::size_t>(index)].bitstream.get();
  int info = 0;
  return GETVLCSymbol(b->buffer.data(), b->bit_offset, &info, b->byte_length) < 0 ? 1 : 0;
}

}  // namespace dec
