#include "decoder/bitstream.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "common/error.h"
#include "common/uvlc_decode.h"
#include "decoder/cabac.h"
#include "decoder/config.h"
#include "decoder/header.h"
#include "decoder/rtp.h"

namespace dec {

namespace {

inline int bit_at(const byte* buffer, int position) { return (buffer[position >> 3] >> (7 - (position & 7))) & 1; }

// Makes index `position` writable while keeping the bytes of a following start
// code and the slack behind it inside the buffer; false when the slice would
// outgrow kMaxSliceBufferSize.
bool make_room(std::vector<byte>& buffer, std::size_t position) {
  const std::size_t needed = position + 4 + kSliceBufferSlack;
  if (needed <= buffer.size()) return true;
  const auto limit = static_cast<std::size_t>(files.slice_buffer_limit);
  if (position >= limit) return false;
  const std::size_t grown = std::max(needed, std::min(buffer.size() * 2, limit + 4 + kSliceBufferSlack));
  try {
    buffer.resize(grown, 0xFF);
  } catch (const std::bad_alloc&) {
    h26l::out_of_memory_exit("GetOneSliceIntoSourceBitBuffer: buffer");
  }
  return true;
}

// Loads the next slice of a plain file into partition 0, skipping refused
// slices; returns its byte count (4 or fewer: no slice).
int load_plain_slice(ImageState* img, InputSettings* inp, Bitstream* bitstream) {
  for (;;) {
    bitstream->bit_offset = 0;
    std::vector<byte>& buffer = bitstream->buffer;
    if (buffer.size() < static_cast<std::size_t>(kSliceBufferSize)) {
      buffer.assign(kSliceBufferSize, 0xFF);
    } else {
      // The whole buffer holds 0xFF again; only what the last load wrote
      // differs.
      std::fill_n(buffer.begin(), std::min(bitstream->loaded_bytes, buffer.size()), byte{0xFF});
    }
    const int length = GetOneSliceIntoSourceBitBuffer(img, inp, buffer);
    // At most the slice and the four bytes of the start code after it (a
    // refused slice: anything up to the buffer's end).
    bitstream->loaded_bytes = length == kSliceRefused ? buffer.size() : static_cast<std::size_t>(std::max(length, 0)) + 4;
    if (length == kSliceRefused) continue;
    bitstream->byte_length = std::max(length, 0);
    return length;
  }
}

// A slice of a plain file begins a new picture when its temporal reference
// differs from the previous slice's or when it starts at macroblock 0 (as
// in RTP files): a slice never overwrites a picture from its start again.
int plain_slice_start(ImageState* img) {
  const bool same = img->tr == img->prev_slice_tr && img->currSlice->first_mb != 0;
  img->prev_slice_tr = img->tr;
  return same ? kSamePicture : kNewPicture;
}

}  // namespace

int OpenInputBitstream(const char* name) {
  files.bitstream_fp = h26l::open_file(name, "rb");
  return files.bitstream_fp ? 0 : -1;
}

void CloseInputBitstream() { files.bitstream_fp.reset(); }

int TestStartCode(const byte* four_bytes) {
  if (four_bytes[0] != 0 || four_bytes[1] != 0 || four_bytes[2] != 0) return -1;
  int info = 0;
  if (GETVLCSymbol(four_bytes, 0, &info, 3) != 31) return -1;
  return info == 0 || info == 1 ? info : -1;
}

int GetOneSliceIntoSourceBitBuffer(ImageState* img, InputSettings*, std::vector<byte>& buffer) {
  std::FILE* file = files.bitstream_fp.get();
  byte head[4];
  if (std::fread(head, 1, 4, file) != 4) return 0;
  if (TestStartCode(head) < 0) {
    std::printf("GetOneSliceIntoSourceBitBuffer: no Start Code at the begin of the slice, return -1\n");
    return -1;
  }
  make_room(buffer, 3);
  std::memcpy(buffer.data(), head, 4);

  // The last four bytes read, the newest in the low byte.
  std::uint32_t window = (std::uint32_t{head[0]} << 24) | (std::uint32_t{head[1]} << 16) |
                         (std::uint32_t{head[2]} << 8) | std::uint32_t{head[3]};
  std::size_t count = 4;
  bool refused = false;
  int c;
  while ((c = std::getc(file)) != EOF) {
    if (!refused && !make_room(buffer, count)) {
      std::printf("GetOneSliceIntoSourceBitBuffer: slice of more than %d bytes refused\n", files.slice_buffer_limit);
      refused = true;
    }
    if (!refused) buffer[count] = static_cast<byte>(c);
    ++count;
    window = (window << 8) | static_cast<std::uint32_t>(c);
    if ((window >> 8) == 0) {
      const byte last[4] = {0, 0, 0, static_cast<byte>(window)};
      if (TestStartCode(last) >= 0) {
        if (std::fseek(file, -4, SEEK_CUR) != 0)
          h26l::error_exit("GetOneSliceIntoSourceBitBuffer: Cannot fseek -4 in the bit stream file", 600);
        return refused ? kSliceRefused : static_cast<int>(count - 4);
      }
    }
  }
  img->currSlice->next_start = kEndOfStream;
  return refused ? kSliceRefused : static_cast<int>(count);
}

int GETVLCSymbol(const byte* buffer, int bit_offset, int* info, int byte_length) {
  if (bit_offset < 0 || (bit_offset >> 3) > byte_length) return -1;
  if (bit_at(buffer, bit_offset)) {
    *info = 0;
    return 1;
  }
  int length = 1;
  int value = 0;
  for (;;) {
    const int info_position = bit_offset + length;
    const int stop_position = info_position + 1;
    if ((stop_position >> 3) > byte_length) return -1;
    value = (value << 1) | bit_at(buffer, info_position);
    length += 2;
    if (bit_at(buffer, stop_position)) break;
    if (length >= h26l::kMaxCodewordBits) return -1;
  }
  *info = value;
  return length;
}

void select_slice_readers(ImageState* img, InputSettings* inp) {
  Slice* slice = img->currSlice.get();
  const bool cabac = inp->SymbolMode == 1;
  switch (inp->file_format) {
    case 0:
      slice->slice_data_ended = cabac ? CABACSliceDataEnded : UVLCSliceDataEnded;
      slice->read_slice = cabac ? readSliceCABAC : readSliceUVLC;
      slice->partitions[0].read_element = cabac ? read_element_CABAC : ReadElementUVLC;
      break;
    case 1:
      slice->slice_data_ended = cabac ? CABACSliceDataEnded : RTPSliceDataEnded;
      slice->read_slice = readSlice_RTP;
      for (int i = 0; i < static_cast<int>(slice->partitions.size()); ++i) {
        if (!cabac)
          slice->partitions[i].read_element = ReadElementRTP;
        else if (i < slice->partition_count)
          slice->partitions[i].read_element = read_element_CABAC;
      }
      break;
    default:
      h26l::error_exitf(1, "Input File Mode %d not supported", inp->file_format);
  }
}

int readSliceUVLC(ImageState* img, InputSettings* inp) {
  Bitstream* bitstream = img->currSlice->partitions[0].bitstream.get();
  for (;;) {
    if (load_plain_slice(img, inp, bitstream) <= 4) return kEndOfStream;
    int info = 0;
    const int length = GETVLCSymbol(bitstream->buffer.data(), 0, &info, bitstream->byte_length);
    TraceCodeword("Startcode", length, info, 0, 0);
    bitstream->bit_offset += length;
    if (!ReadPictureHeader(img, inp)) continue;
    return plain_slice_start(img);
  }
}

int readSliceCABAC(ImageState* img, InputSettings* inp) {
  DataPartition& partition = img->currSlice->partitions[0];
  Bitstream* bitstream = partition.bitstream.get();
  for (;;) {
    if (load_plain_slice(img, inp, bitstream) <= 4) return kEndOfStream;
    int info = 0;
    if (GETVLCSymbol(bitstream->buffer.data(), 0, &info, bitstream->byte_length) != 31)
      h26l::error_exit("readSliceCABAC: Panic, expected start code symbol, found wrong len", 600);
    bitstream->bit_offset += 31;
    if (!ReadPictureHeader(img, inp)) continue;
    cabac_start_decoding(&partition.arith_state, bitstream->buffer.data(), (bitstream->bit_offset + 7) / 8, bitstream);
    img->currSlice->pic_id = img->tr;
    return plain_slice_start(img);
  }
}

int ReadElementUVLC(SyntaxElement* se, ImageState*, InputSettings*, DataPartition* partition) {
  Bitstream* bitstream = partition->bitstream.get();
  int info = 0;
  const int length = GETVLCSymbol(bitstream->buffer.data(), bitstream->bit_offset, &info, bitstream->byte_length);
  if (length < 0) return -1;
  se->bit_len = length;
  se->info = info;
  bitstream->bit_offset += length;
  se->uvlc_map(length, info, &se->value_a, &se->value_b);
  TraceCodeword(se->trace, length, info, se->value_a, se->value_b);
  return 1;
}

int UVLCSliceDataEnded(ImageState* img, InputSettings* inp) {
  const int index = h26l::SEPartitionMap[inp->PartitionMode][h26l::SE_MBTYPE];
  const Bitstream* bitstream = img->currSlice->partitions[index].bitstream.get();
  int info = 0;
  return GETVLCSymbol(bitstream->buffer.data(), bitstream->bit_offset, &info, bitstream->byte_length) < 0 ? 1 : 0;
}

void TraceCodeword(const char* label, int bit_len, int info, int, int) {
  if (bit_len > h26l::kMaxCodewordBits) h26l::error_exit("Length argument to put too long for trace to work", 600);
  std::FILE* file = files.trace_fp.get();
  if (!file) return;
  // "@%-6lld%s", the label padded to column 30, the codeword right-aligned in
  // 15 columns. The file is written through its stdio buffer (no flush per
  // line): every exit path, error exits included, ends in exit(), which
  // writes the buffer out, so the file's content is the same.
  char line[256];
  constexpr int kRoom = static_cast<int>(sizeof line) - 2 - 2 * h26l::kMaxCodewordBits;
  // The blanks of a line with a label that ends before column 30 lie within
  // its first 48 characters: laid down at once, and passed over below.
  constexpr int kPrefilled = 48;
  std::memset(line, ' ', kPrefilled);
  line[0] = '@';
  int n = 1 + static_cast<int>(std::to_chars(line + 1, line + 24, files.trace_bit_counter).ptr - (line + 1));
  auto blanks = [&](int count) {
    if (count <= 0) return;
    if (n + count > kPrefilled) std::memset(line + n, ' ', static_cast<std::size_t>(count));
    n += count;
  };
  blanks(7 - n);
  const std::size_t label_len = strnlen(label, static_cast<std::size_t>(kRoom - n));
  std::memcpy(line + n, label, label_len);
  n += static_cast<int>(label_len);
  blanks(30 - n);
  blanks(15 - bit_len);
  for (int p = 0; p < bit_len - 1; ++p) line[n++] = (p & 1) ? static_cast<char>('0' + ((info >> ((bit_len - p) / 2 - 1)) & 1)) : '0';
  line[n++] = '1';
  line[n++] = '\n';
  fwrite_unlocked(line, 1, static_cast<std::size_t>(n), file);
  files.trace_bit_counter += bit_len;
}

}  // namespace dec
