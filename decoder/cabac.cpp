// The decoder's CABAC readers: each selects its contexts from the current
// macroblock and its neighbours exactly as the encoder's writer does and
// reads the element's bins through the shared binarisations of
// common/cabac_binarisation.h.
#include "decoder/cabac.h"

#include <charconv>
#include <cstdio>
#include <cstring>

#include "decoder/config.h"
#include "decoder/macroblock.h"

namespace dec {

namespace {

// The bin coder of the shared binarisations: decodes a bin, ignoring the one
// it is given.
struct DecoderBins {
  CabacDecoderState* state;
  int bin(int, BinContext& ctx) { return static_cast<int>(cabac_decode_bin(state, &ctx)); }
  // Marks the code as damaged, so every further bin decodes as 0 and cabac_slice_damaged reports
  // the slice.
  void run_too_long() { state->damaged = true; }
};

MacroblockData& current_mb(ImageState* img) { return img->mb_data[static_cast<std::size_t>(img->current_mb_nr)]; }
// The slice's context sets must be in place before any reader runs, since both accessors follow
// the pointers directly.
h26l::MotionContextSet& motion_contexts(ImageState* img) { return *img->currSlice->motion_contexts; }
h26l::TextureContextSet& texture_contexts(ImageState* img) { return *img->currSlice->texture_contexts; }

h26l::MbTypeKind picture_kind(PictureType pic_type) {
  if (pic_type == kPicI) return h26l::MbTypeKind::kIntra;
  return is_b_picture(pic_type) ? h26l::MbTypeKind::kB : h26l::MbTypeKind::kInter;
}

// One trace line, composed by hand: the readers write one for every element.
class TraceLine {
 public:
  // "@" and the element number, then `indent` blanks.
  explicit TraceLine(int indent) {
    line_[n_++] = '@';
    // The count advances even when no trace file is open, because only write() looks at the file.
    number(cabac_reader.elements_read++);
    for (int i = 0; i < indent; ++i) line_[n_++] = ' ';
  }
  TraceLine& text(const char* s) {
    // Text is cut where the line reaches kRoom characters. The subtraction is unsigned, so n_ must
    // not be beyond kRoom here; the 64 bytes after kRoom are there for number(), which does no
    // cutting.
    const std::size_t length = strnlen(s, kRoom - static_cast<std::size_t>(n_));
    std::memcpy(line_ + n_, s, length);
    n_ += static_cast<int>(length);
    return *this;
  }
  // "%d", or "%3d" with width 3.
  TraceLine& number(long long v, int width = 0) {
    // Width only pads on the left and never shortens: with width 3, 7 becomes two blanks and a 7,
    // while 1234 keeps its four digits.
    char digits[24];
    const int length = static_cast<int>(std::to_chars(digits, digits + sizeof digits, v).ptr - digits);
    for (int i = length; i < width; ++i) line_[n_++] = ' ';
    std::memcpy(line_ + n_, digits, static_cast<std::size_t>(length));
    n_ += length;
    return *this;
  }
  void write() const {
    if (std::FILE* file = files.trace_fp.get()) fwrite_unlocked(line_, 1, static_cast<std::size_t>(n_), file);
  }

 private:
  static constexpr std::size_t kRoom = 100 + h26l::kTraceTextSize;
  char line_[kRoom + 64];
  int n_ = 0;
};

// "@%d%s\t\t\t%3d\n", the shape of most lines.
void trace_value(const SyntaxElement* se, int value) { TraceLine(0).text(se->trace).text("\t\t\t").number(value, 3).text("\n").write(); }

// The vector difference of the block at mvd_blk_row, mvd_blk_col, of w4 x h4
// 4x4 blocks, in direction `direction`, component k.
int read_mvd(SyntaxElement* se, ImageState* img, CabacDecoderState* state, int direction, int k, int w4, int h4) {
  // mvd_blk_row and mvd_blk_col must already point at the block, as the context comes from the
  // differences stored around it. The 0 passed to mvd_value_bins takes the place of the value a
  // writer would hand over; DecoderBins ignores the bins made from it.
  DecoderBins coder{state};
  se->ctx = h26l::mvd_context(current_mb(img), direction, img->mvd_blk_row, img->mvd_blk_col, w4, h4, k);
  return h26l::mvd_value_bins(coder, motion_contexts(img), 0, k, se->ctx);
}

}  // namespace

h26l::MotionContextSet* create_contexts_MotionInfo() {
  return h26l::new_motion_contexts("create_contexts_MotionInfo: deco_ctx");
}

h26l::TextureContextSet* create_contexts_TextureInfo() {
  return h26l::new_texture_contexts("create_contexts_TextureInfo: deco_ctx");
}

// The starting states depend on the quantiser and picture size, so img->qp, width and height must
// be those of the slice before this is called.
void reset_contexts_MotionInfo(ImageState* img, h26l::MotionContextSet* set) {
  h26l::init_motion_contexts(set, img->qp, img->width, img->height);
}

void reset_contexts_TextureInfo(ImageState* img, h26l::TextureContextSet* set) {
  h26l::init_texture_contexts(set, img->qp, img->width, img->height);
}

// Shared by all readers: the running element number of the trace and the intra mode state passed
// to each intra_modes_bins call.
CabacReaderState cabac_reader;

// Assigning a fresh object also resets any field added to the struct later.
void CabacReaderState::reset() { *this = CabacReaderState{}; }

// Returns the code bits the element used, as the difference of two positions: byte offset 5 with 3
// bits left is 40 - 3 - 16 = 21, offset 6 with 7 left is 48 - 7 - 16 = 25, so 4 bits. A result of
// 0 is normal, since a likely bin may need no new code bit. Damage does not show in the result,
// only in the state's flag.
int read_element_CABAC(SyntaxElement* se, ImageState* img, InputSettings* inp, DataPartition* partition) {
  const int before = cabac_bits_read(&partition->arith_state);
  se->cabac_read(se, inp, img, &partition->arith_state);
  se->bit_len = cabac_bits_read(&partition->arith_state) - before;
  return se->bit_len;
}

// The flag stays set until cabac_start_decoding clears it, so one check after several elements
// still catches damage in any of them. Only the first partition_count partitions are examined, the
// ones that are given CABAC readers.
bool cabac_slice_damaged(const ImageState* img) {
  const Slice* slice = img->currSlice.get();
  for (int i = 0; i < slice->partition_count; ++i)
    if (slice->partitions[static_cast<std::size_t>(i)].arith_state.damaged) return true;
  return false;
}

void read_mb_type_CABAC(SyntaxElement* se, InputSettings*, ImageState* img, CabacDecoderState* state) {
  DecoderBins coder{state};
  se->ctx = h26l::mb_type_context(current_mb(img));
  se->value_a = h26l::mb_type_bins(coder, motion_contexts(img), picture_kind(img->pic_type), 0, se->ctx);
  // A negative result is no macroblock type. The slice is marked damaged, and type 0 keeps later
  // table lookups by type in range.
  if (se->value_a < 0) {
    state->damaged = true;
    se->value_a = 0;
  }
  trace_value(se, se->value_a);
}

// Yields the ranks of two blocks at once, in value_a and value_b; the trace shows only the first.
void read_intra_modes_CABAC(SyntaxElement* se, InputSettings*, ImageState* img, CabacDecoderState* state) {
  DecoderBins coder{state};
  const h26l::RankPair ranks = h26l::intra_modes_bins(coder, texture_contexts(img), cabac_reader.intra_modes, 0, 0);
  se->value_a = ranks.first;
  se->value_b = ranks.second;
  trace_value(se, se->value_a);
}

void read_ref_no_CABAC(SyntaxElement* se, InputSettings*, ImageState* img, CabacDecoderState* state) {
  DecoderBins coder{state};
  se->ctx = h26l::ref_no_context(current_mb(img));
  h26l::MotionContextSet& set = motion_contexts(img);
  se->value_a = h26l::ref_no_bins(coder, set, 0, se->ctx);
  // The counts of the context of the first bin (reference 0) or of the
  // first unary bin (any other), as they are after the element.
  const BinContext& shown = se->value_a == 0 ? set.ref_no_contexts[se->ctx] : set.ref_no_contexts[4];
  TraceLine(0)
      .text(se->trace)
      .text("\t\t\t")
      .number(se->value_a, 3)
      .text(" c: ")
      .number(shown.total)
      .text(" :")
      .number(shown.count1)
      .text(" \n")
      .write();
}

// On entry value_b holds the vector component to read. The direction is always 0 here, and the
// block size comes from the macroblock type, so img->mb_type must be set first.
void read_mvd_CABAC(SyntaxElement* se, InputSettings*, ImageState* img, CabacDecoderState* state) {
  const int(&size)[2] = BlockSizeTable[img->mb_type];
  se->value_a = read_mvd(se, img, state, 0, se->value_b, size[0], size[1]);
  trace_value(se, se->value_a);
}

void read_bframe_mvd_CABAC(SyntaxElement* se, InputSettings*, ImageState* img, CabacDecoderState* state) {
  // On entry value_b packs the direction in bit 0 and the component above it: 2 is component 1
  // forward, 3 is component 1 backward. Each direction has its own block size, divided by 4 to
  // count in 4x4 blocks, so 16 becomes 4.
  const int direction = se->value_b & 1;
  const int k = se->value_b >> 1;
  if (direction == 0)
    se->value_a = read_mvd(se, img, state, 0, k, img->fwd_blk_w / 4, img->fwd_blk_h / 4);
  else
    se->value_a = read_mvd(se, img, state, 1, k, img->bwd_blk_w / 4, img->bwd_blk_h / 4);
  TraceLine(6).text(se->trace).text("\t\t\t").number(se->value_a, 3).text(" \n").write();
}

void read_bframe_blk_size_CABAC(SyntaxElement* se, InputSettings*, ImageState* img, CabacDecoderState* state) {
  DecoderBins coder{state};
  se->value_a = h26l::blk_size_bins(coder, motion_contexts(img), 0);
  trace_value(se, se->value_a);
}

void read_cbp_CABAC(SyntaxElement* se, InputSettings*, ImageState* img, CabacDecoderState* state) {
  DecoderBins coder{state};
  const MacroblockData& mb = current_mb(img);
  // Intra and inter patterns adapt separate context groups, so se_type must be set before the
  // call. The bins' contexts also depend on the patterns of the macroblocks above and to the left.
  const int group = se->se_type == h26l::SE_CBP_INTRA ? 0 : 1;
  se->value_a = h26l::cbp_bins(coder, texture_contexts(img).cbp_contexts[group], 0,
                               h26l::neighbour_cbp(h26l::upper_of(mb)), h26l::neighbour_cbp(h26l::left_of(mb)));
  TraceLine(6).text(se->trace).text("\t\t\t").number(se->value_a, 3).text("\n").write();
}

void read_delta_qp_CABAC(SyntaxElement* se, InputSettings*, ImageState* img, CabacDecoderState* state) {
  DecoderBins coder{state};
  // The contexts live in the motion set, and the chosen index is not kept in se->ctx as the
  // macroblock type and reference readers do.
  se->value_a = h26l::delta_qp_bins(coder, motion_contexts(img), 0, h26l::delta_qp_context(current_mb(img)));
  TraceLine(0).text(se->trace).text("\t\t\t").number(se->value_a).text("\n").write();
}

void read_level_run_CABAC(SyntaxElement* se, InputSettings*, ImageState* img, CabacDecoderState* state) {
  DecoderBins coder{state};
  // Here se->ctx is an input: the caller chooses the context class of the block before the call.
  // The run goes to value_b and does not appear in the trace.
  const h26l::LevelRunPair pair = h26l::level_run_bins(coder, texture_contexts(img), 0, 0, se->ctx);
  se->value_a = pair.level;
  se->value_b = pair.run;
  TraceLine(0).text(se->trace).text("\t\t\t").number(se->value_a, 3).text(" \n").write();
}

// The end is told by the macroblock number, not by the code position: the decoder reads 16 bits
// ahead and gets 0xFF filler past the data, so the bits left say nothing exact. last_mb_nr must
// therefore be known before the slice is decoded.
int CABACSliceDataEnded(ImageState* img, InputSettings*) {
  return img->current_mb_nr == img->currSlice->last_mb_nr ? 1 : 0;
}

}  // namespace dec
