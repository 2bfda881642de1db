// Test support for the decoder: a tiny UVLC bit writer, header-only slices of
// plain bitstream files, and a decoder set up on such a stream in memory files.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "decoder/config.h"
#include "decoder/erc.h"
#include "decoder/global.h"
#include "decoder/image.h"
#include "decoder/picture.h"

namespace dec_test {

using dec::byte;

class BitWriter {
 public:
  // Codeword of code number n: k pairs "0, info bit" from the top, then 1.
  void ue(unsigned n) {
    int k = 0;
    while ((std::uint64_t{n} + 1) >> (k + 1)) ++k;
    const std::uint64_t info = std::uint64_t{n} + 1 - (std::uint64_t{1} << k);
    for (int j = k - 1; j >= 0; --j) {
      bits_.push_back(0);
      bits_.push_back(static_cast<int>((info >> j) & 1));
    }
    bits_.push_back(1);
  }
  void se(int v) { ue(v > 0 ? 2u * static_cast<unsigned>(v) - 1 : 2u * static_cast<unsigned>(-v)); }
  void raw_bits(std::initializer_list<int> bits) { bits_.insert(bits_.end(), bits); }
  std::vector<byte> bytes() const {
    std::vector<byte> out((bits_.size() + 7) / 8, 0);
    for (std::size_t i = 0; i < bits_.size(); ++i)
      if (bits_[i]) out[i / 8] |= static_cast<byte>(0x80 >> (i % 8));
    return out;
  }

 private:
  std::vector<int> bits_;
};

inline constexpr unsigned kStartCodeNumber = (1u << 15) - 1;  // the 31-bit codeword, info 0
inline constexpr int kQcifLastMb = 98;

// One header-only slice. The defaults describe a QCIF P slice whose header
// runs to the picture's last macroblock, so that the slice ends the picture.
struct SliceSpec {
  int tr = 0;
  int pic_type = dec::kPicP;
  int ref_id = 0;
  int first_mb = kQcifLastMb;
  int slice_quant = 3;  // qp 28
  int size_x = 0;       // macroblocks; 0 = no size fields
  int size_y = 0;
  int sp_slice_quant = 3;
  int delta_threshold = 0;
  bool cabac = false;
  int last_mb = 0;
  int tr_type = 0;
};

inline SliceSpec intra_qcif(int tr, int ref_id) {
  SliceSpec s;
  s.tr = tr;
  s.pic_type = dec::kPicI;
  s.ref_id = ref_id;
  s.size_x = 11;
  s.size_y = 9;
  return s;
}

inline SliceSpec picture(int pic_type, int tr, int ref_id) {
  SliceSpec s;
  s.pic_type = pic_type;
  s.tr = tr;
  s.ref_id = ref_id;
  return s;
}

// The start code and the picture and slice headers of a slice.
inline void write_slice_header(BitWriter& w, const SliceSpec& s) {
  w.ue(kStartCodeNumber);
  w.ue(static_cast<unsigned>(s.tr_type));
  w.ue(static_cast<unsigned>(s.tr));
  if (s.size_x || s.size_y) {
    w.ue(1);
    w.ue(static_cast<unsigned>(s.size_x));
    w.ue(static_cast<unsigned>(s.size_y));
  } else {
    w.ue(0);
  }
  w.ue(static_cast<unsigned>(s.pic_type));
  w.ue(static_cast<unsigned>(s.ref_id));
  w.ue(static_cast<unsigned>(s.first_mb));
  w.ue(static_cast<unsigned>(s.slice_quant));
  if (s.pic_type == dec::kPicSP || s.pic_type == dec::kPicSPMulti) w.ue(static_cast<unsigned>(s.sp_slice_quant));
  w.ue(0);  // quarter-pel vectors
  if (s.cabac)
    w.ue(static_cast<unsigned>(s.last_mb));
  else
    w.se(s.delta_threshold);
}

inline std::vector<byte> slice_bytes(const SliceSpec& s) {
  BitWriter w;
  write_slice_header(w, s);
  return w.bytes();
}

inline std::vector<byte> stream_of(std::initializer_list<SliceSpec> slices) {
  std::vector<byte> out;
  for (const SliceSpec& s : slices) {
    const std::vector<byte> b = slice_bytes(s);
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

inline h26l::FilePtr memory_file(const std::vector<byte>& content) {
  h26l::FilePtr f(std::tmpfile());
  if (!content.empty()) std::fwrite(content.data(), 1, content.size(), f.get());
  std::rewind(f.get());
  return f;
}

inline std::vector<byte> file_content(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::vector<byte> out;
  int c;
  while ((c = std::getc(f)) != EOF) out.push_back(static_cast<byte>(c));
  return out;
}

// Resets every program-wide record of the decoder when made and again when it
// ends, for tests that use the records without a DecoderRun.
struct DecoderStateReset {
  DecoderStateReset() { dec::reset_decoder_state(); }
  ~DecoderStateReset() { dec::reset_decoder_state(); }
  DecoderStateReset(const DecoderStateReset&) = delete;
  DecoderStateReset& operator=(const DecoderStateReset&) = delete;
};

// A decoder on a plain UVLC bitstream held in a memory file, set up as main
// does, every program-wide record reset first; the trace goes nowhere, the
// output into a memory file. The records are reset again when it ends.
class DecoderRun {
 public:
  explicit DecoderRun(const std::vector<byte>& stream, int symbol_mode = 0, int frame_buffer_size = 2) {
    dec::reset_decoder_state();
    inp.SymbolMode = symbol_mode;
    inp.frame_buffer_size = frame_buffer_size;
    dec::files.bitstream_fp = memory_file(stream);
    dec::files.output_fp = memory_file({});
    dec::alloc_slice(&inp, &img);
    dec::init_square_table(&img);
    img.pic_type = dec::kPicI;
    img.prev_slice_tr = -1;
    img.ref_pic_id = -1;
  }
  ~DecoderRun() {
    dec::free_global_buffers(&inp, &img);
    dec::free_slice(&inp, &img);
    dec::reset_decoder_state();
  }
  DecoderRun(const DecoderRun&) = delete;
  DecoderRun& operator=(const DecoderRun&) = delete;

  int decode_picture() { return dec::decode_picture(&img, &inp, &snr); }
  // Decodes to the end and writes the held picture, as main does.
  int decode_all() {
    int pictures = 0;
    while (decode_picture() != 1) ++pictures;
    dec::WriteHeldPicture(&img, dec::files.output_fp.get());
    return pictures;
  }

  dec::InputSettings inp;
  dec::ImageState img;
  dec::SnrStats snr;
};

}  // namespace dec_test
