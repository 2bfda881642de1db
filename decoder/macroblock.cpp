// Macroblock parsing: position and neighbours, the macroblock type or skip
// run, intra 4x4 modes, P motion, coded block pattern, delta quantiser and
// the coefficients, dequantised into img->coef for reconstruction.
//
// The bitstream is untrusted: every value that indexes a table or an array is
// checked where it is read. A value no valid stream holds is reported on
// standard output and makes ReadMacroblock return kMbMalformed; decode_slice
// then ends the slice. A slice whose data runs out reads the missing elements
// as 0 (the reader leaves the element untouched), which indexes nothing out
// of range, and ends after the macroblock. With CABAC, an arithmetic code
// that runs past the slice data or gives bins no element can carry is
// damaged: its later bins read as 0 and the macroblock counts as malformed.
#include "decoder/macroblock.h"

#include <cstdio>

#include "common/bframe_prediction.h"
#include "common/intra_mode_rank.h"
#include "common/intra_pred.h"
#include "common/mv_predict.h"
#include "common/quant_tables.h"
#include "common/transform.h"
#include "common/uvlc_decode.h"
#include "decoder/cabac.h"
#include "decoder/erc.h"
#include "decoder/image.h"
#include "decoder/macroblock_b.h"
#include "decoder/scan_hooks.h"

namespace dec {

namespace {

using UvlcMap = void (*)(int bit_len, int info, int* value_a, int* value_b);
using CabacRead = void (*)(SyntaxElement* se, InputSettings* inp, ImageState* img, CabacDecoderState* state);

constexpr int Intra16x16CbpTable[6] = {0, 16, 32, 15, 31, 47};

// Largest macroblock type of each picture kind.
constexpr int kMaxMbTypeI = 24;
constexpr int kMaxMbTypeP = 32;
constexpr int kMaxMbTypeB = 40;
constexpr int kIntraPairCodes = 36;
constexpr int kCbpCodes = 48;

MacroblockData& current_mb(ImageState* img) { return img->mb_data[static_cast<std::size_t>(img->current_mb_nr)]; }

int intra_mb_flag(const ImageState* img, int mb_nr) {
  return img->intra_mb.empty() ? 1 : img->intra_mb[static_cast<std::size_t>(mb_nr)];
}

// Reports a value no valid stream holds; always false.
bool malformed(const ImageState* img, const char* what, int value) {
  std::printf("Macroblock %d of slice %d: %s %d out of range; the rest of the slice is concealed\n",
              img->current_mb_nr, img->slice_index, what, value);
  return false;
}

// The label of a trace line into an element's text, cut to its size.
void copy_trace_label(char (&trace)[h26l::kTraceTextSize], const char* label) {
  std::size_t n = 0;
  for (; n + 1 < sizeof trace && label[n] != '\0'; ++n) trace[n] = label[n];
  trace[n] = '\0';
}

// What a read element gave: its values and, with UVLC, the codeword's length
// and info field (bit_len 0: no codeword was left, and the values are 0).
struct ElementValues {
  int value_a;
  int value_b;
  int bit_len;
  int info;
};

// Reads one element through the partition its type belongs to.
ElementValues read_element(ImageState* img, InputSettings* inp, int se_type, const char* label, UvlcMap uvlc,
                           CabacRead cabac, int ctx = 0, int value_b = 0) {
  SyntaxElement& se = img->element;
  se.se_type = se_type;
  se.value_a = 0;
  se.value_b = value_b;
  se.bit_len = 0;
  se.info = 0;
  se.code = 0;
  se.ctx = ctx;
  copy_trace_label(se.trace, label);
  se.uvlc_map = inp->SymbolMode == 0 ? uvlc : nullptr;
  se.cabac_read = inp->SymbolMode == 0 ? nullptr : cabac;
  // The elements of B pictures all travel in the partition of SE_BFRAME, as
  // the encoder writes them.
  const int column = is_b_picture(img->pic_type) ? h26l::SE_BFRAME : se_type;
  DataPartition& partition =
      img->currSlice->partitions[static_cast<std::size_t>(h26l::SEPartitionMap[inp->PartitionMode][column])];
  partition.read_element(&se, img, inp, &partition);
  return {se.value_a, se.value_b, se.bit_len, se.info};
}

// The code number of a UVLC element as read (0 when no codeword was left).
int code_number(const ElementValues& se) { return se.bit_len > 0 ? h26l::CodeNumber(se.bit_len, se.info) : 0; }

void set_qp_with_delta(ImageState* img, MacroblockData& mb, int delta) {
  mb.delta_qp = delta;
  img->qp = qp_after_delta(mb);
}

// Intra 4x4 modes: eight pairs of horizontally adjacent blocks in raster order.
bool read_intra4x4_modes(ImageState* img, InputSettings* inp) {
  MacroblockData& mb = current_mb(img);
  for (int g = 0; g < 8; ++g) {
    const ElementValues se = read_element(img, inp, h26l::SE_INTRAPREDMODE, "Intra mode ", h26l::UnmapUnsignedValue,
                                          read_intra_modes_CABAC);
    int ranks[2];
    if (inp->SymbolMode == 0) {
      if (se.value_a < 0 || se.value_a >= kIntraPairCodes) return malformed(img, "intra mode pair code", se.value_a);
      ranks[0] = h26l::IntraPairByCodeTable[se.value_a][0];
      ranks[1] = h26l::IntraPairByCodeTable[se.value_a][1];
    } else {
      ranks[0] = se.value_a;
      ranks[1] = se.value_b;
      for (const int rank : ranks)
        if (rank < 0 || rank >= h26l::kIntra4x4ModeCount) return malformed(img, "intra mode rank", rank);
    }
    for (int i = 0; i < 2; ++i) {
      const int bx = 2 * (g % 2) + i;
      const int by = g / 2;
      // Map column and row of the block, with the map's one-block border.
      const int mx = img->blk_col + bx + 1;
      const int my = img->blk_row + by + 1;
      const int up = img->intra_mode_map[mx][my - 1];
      const int left = img->intra_mode_map[mx - 1][my];
      const int mode = h26l::IntraModeByRankTable[up + 1][left + 1][ranks[i]];
      img->intra_mode_map[mx][my] = mode;
      mb.intra_modes[4 * by + bx] = mode;
    }
  }
  return true;
}

// Which neighbouring macroblocks motion vector prediction may use: those of
// the same slice, whatever their kind. The slice of a macroblock is read
// from its record, which every picture start marks as not decoded, so that a
// macroblock of a lost slice never counts (the picture-wide slice numbers
// still hold an earlier picture's there).
h26l::MbAvailability motion_neighbours(const ImageState* img) {
  return h26l::MvPredictionAvailability(
      [img](int n) { return img->mb_data[static_cast<std::size_t>(n)].slice_index; }, img->mb_col, img->mb_row,
      img->width / 16);
}

// The vectors of the partitions of block type `type` (1..7) in raster order,
// component x then y: prediction (over ref_map and mv for reference number
// ref) plus the difference read, into `mv` of every 4x4 block of the
// partition, the difference into mvd[direction]. value_b(c) is the element's
// value_b in for component c; label(c) its trace label.
template <class ValueB, class Label>
void read_vectors(ImageState* img, InputSettings* inp, int direction, Array3D<int>& mv, const Array2D<int>& ref_map,
                  int ref, int type, CabacRead cabac, ValueB&& value_b, Label&& label) {
  MacroblockData& mb = current_mb(img);
  const h26l::MbAvailability neighbours = motion_neighbours(img);
  const h26l::MvFieldRef vectors = h26l::MvFieldRef::ColumnMajor(mv);
  const int w = BlockSizeTable[type][0];
  const int h = BlockSizeTable[type][1];
  for (int y = 0; y < 4; y += h) {
    for (int x = 0; x < 4; x += w) {
      int pred[2];
      h26l::PredictMotionVector(pred, ref_map, vectors, ref, img->blk_col, img->blk_row, 4 * x, 4 * y, 4 * w, 4 * h,
                                neighbours);
      img->mvd_blk_col = x;
      img->mvd_blk_row = y;
      for (int c = 0; c < 2; ++c) {
        const ElementValues se =
            read_element(img, inp, h26l::SE_MVD, label(c), h26l::UnmapSignedValue, cabac, 0, value_b(c));
        // Vectors are used as they come; the sum wraps like the 32-bit
        // arithmetic of the encoder instead of overflowing.
        const int vector = static_cast<int>(static_cast<unsigned>(pred[c]) + static_cast<unsigned>(se.value_a));
        for (int j = y; j < y + h; ++j) {
          for (int i = x; i < x + w; ++i) {
            mv[img->blk_col + i + 4][img->blk_row + j][c] = vector;
            mb.mvd[direction][j][i][c] = se.value_a;
          }
        }
      }
    }
  }
}

bool ReadMotionInfoP(ImageState* img, InputSettings* inp) {
  MacroblockData& mb = current_mb(img);
  if (has_multiple_references(img->pic_type)) {
    const ElementValues se = read_element(img, inp, h26l::SE_REFFRAME, "Reference frame no ",
                                          h26l::UnmapUnsignedValue, read_ref_no_CABAC);
    if (se.value_a < 0 || se.value_a >= img->ref_slot_count) return malformed(img, "reference number", se.value_a);
    mb.ref_no = se.value_a;
    mb.ref_slot = (img->ref_slot + img->ref_slot_count - mb.ref_no) % img->ref_slot_count;
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) buffers.ref_index_map[img->blk_row + y][img->blk_col + x] = mb.ref_no;
  }
  read_vectors(
      img, inp, 0, img->block_mv, buffers.ref_index_map, mb.ref_no, img->mb_type, read_mvd_CABAC,
      [](int c) { return c; }, [](int) { return " MVD"; });
  return true;
}

}  // namespace

bool ReadMotionInfoB(ImageState* img, InputSettings* inp) {
  MacroblockData& mb = current_mb(img);
  const bool forward = img->imod == kForward || img->imod == kBidirect;
  const bool backward = img->imod == kBackward || img->imod == kBidirect;
  if (forward && img->pic_type == kPicBMulti) {
    const ElementValues se = read_element(img, inp, h26l::SE_REFFRAME, "B_fw_Reference frame no  ",
                                          h26l::UnmapUnsignedValue, read_ref_no_CABAC);
    int ref = se.value_a;
    // A reference the buffer does not hold is concealed as reference 1.
    if (ref < 0 || ref >= img->ref_slot_count) {
      SetElementConcealment(h26l::SE_REFFRAME);
      ref = 1;
    }
    int slot = h26l::floor_mod(img->ref_slot - ref, img->ref_slot_count);
    if (slot > img->pic_number) slot = 0;
    mb.ref_no = ref;
    mb.ref_slot = slot;
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) img->fwd_ref_index_map[img->blk_row + y][img->blk_col + x] = ref;
  }

  if (!forward && !backward) return true;
  // Block types 1..7: those the macroblock type carries (forward 1, 4, .., 14,
  // backward 2, 5, .., 15), or those read for a bidirectional macroblock.
  int fwd_type = img->mb_type == 1 ? 1 : img->mb_type / 2;
  int bwd_type = img->mb_type == 2 ? 1 : (img->mb_type - 1) / 2;
  if (img->imod == kBidirect) {
    for (int* type : {&fwd_type, &bwd_type}) {
      const ElementValues se =
          read_element(img, inp, h26l::SE_BFRAME, type == &fwd_type ? "B_bidiret_fw_blk" : "B_bidiret_bw_blk",
                       h26l::UnmapUnsignedValue, read_bframe_blk_size_CABAC);
      if (se.value_a < 0 || se.value_a > 6) return malformed(img, "bidirectional block-size code", se.value_a);
      *type = se.value_a + 1;
    }
  }
  img->fwd_blk_w = 4 * BlockSizeTable[fwd_type][0];
  img->fwd_blk_h = 4 * BlockSizeTable[fwd_type][1];
  img->bwd_blk_w = 4 * BlockSizeTable[bwd_type][0];
  img->bwd_blk_h = 4 * BlockSizeTable[bwd_type][1];

  auto label = [](int c) { return c == 0 ? " MVD(0) " : " MVD(1) "; };
  if (forward)
    read_vectors(
        img, inp, 0, img->fwd_mv, img->fwd_ref_index_map, mb.ref_no, fwd_type, read_bframe_mvd_CABAC,
        [](int c) { return 2 * c; }, label);
  if (backward)
    read_vectors(
        img, inp, 1, img->bwd_mv, img->bwd_ref_index_map, 0, bwd_type, read_bframe_mvd_CABAC,
        [](int c) { return 2 * c + 1; }, label);
  return true;
}

namespace {

// What one coefficient list is read as.
struct ListKind {
  UvlcMap uvlc;
  int first_type;  // element type of the first pair
  int later_type;  // element type of the later pairs
  int category;    // CABAC coefficient category
  const char* label;
  int pass = -1;  // double scan: the pass the label shows with the element index
};

// Reads the level/run pairs of one list: at most max_pairs elements (the end
// marker included) until a level of 0. Each nonzero level moves the position
// by run + 1 from start_position; put(position, level) stores it. False when
// a run moves the position past last_position.
template <class Put>
bool read_level_runs(ImageState* img, InputSettings* inp, const ListKind& kind, int max_pairs, int start_position,
                     int last_position, Put&& put) {
  int position = start_position;
  char numbered[h26l::kTraceTextSize];
  for (int k = 0; k < max_pairs; ++k) {
    const char* label = kind.label;
    if (kind.pass >= 0) {
      std::snprintf(numbered, sizeof numbered, kind.label, kind.pass, k);
      label = numbered;
    }
    const ElementValues se = read_element(img, inp, k == 0 ? kind.first_type : kind.later_type, label, kind.uvlc,
                                          read_level_run_CABAC, kind.category);
    if (se.value_a == 0) return true;
    if (se.value_b < 0 || se.value_b > last_position - position - 1)
      return malformed(img, "coefficient run", se.value_b);
    position += se.value_b + 1;
    put(position, se.value_a);
  }
  return true;
}

}  // namespace

int qp_after_delta(const MacroblockData& mb) {
  const int sum = (mb.qp + mb.delta_qp) % h26l::kQPCount;
  return sum < 0 ? sum + h26l::kQPCount : sum;
}

namespace {

// The block, sample and chroma positions of the macroblock at mb_col, mb_row.
void set_positions(ImageState* img) {
  img->blk_col = 4 * img->mb_col;
  img->pel_col = 16 * img->mb_col;
  img->chroma_col = 8 * img->mb_col;
  img->blk_row = 4 * img->mb_row;
  img->pel_row = 16 * img->mb_row;
  img->chroma_row = 8 * img->mb_row;
}

}  // namespace

void BeginMacroblock(ImageState* img) {
  const int mbs_per_row = img->width / 16;
  img->mb_col = img->current_mb_nr % mbs_per_row;
  img->mb_row = img->current_mb_nr / mbs_per_row;
  set_positions(img);
  img->slice_numbers[static_cast<std::size_t>(img->current_mb_nr)] = img->slice_index;
  MacroblockData& mb = current_mb(img);
  mb = MacroblockData{};
  mb.slice_index = img->slice_index;
  CheckNeighbourAvailability(img);
}

void CheckNeighbourAvailability(ImageState* img) {
  const int n = img->current_mb_nr;
  const int per_row = img->width / 16;
  MacroblockData& mb = current_mb(img);
  for (auto& row : mb.neighbours)
    for (MacroblockData*& link : row) link = nullptr;
  mb.neighbours[1][1] = &mb;
  auto in_slice = [&](int m) { return img->mb_data[static_cast<std::size_t>(m)].slice_index == mb.slice_index; };
  auto usable_for_intra = [&](int m) { return in_slice(m) && (!img->constrained_intra || intra_mb_flag(img, m) != 0); };
  auto link = [&](int m) { return &img->mb_data[static_cast<std::size_t>(m)]; };

  if (img->pel_col >= 16) {
    if (usable_for_intra(n - 1)) {
      mb.neighbours[1][0] = link(n - 1);
    } else {
      for (int y = 0; y < 4; ++y) img->intra_mode_map[img->blk_col][img->blk_row + y + 1] = -1;
    }
  }
  if (img->pel_row >= 16) {
    if (usable_for_intra(n - per_row)) {
      mb.neighbours[0][1] = link(n - per_row);
    } else {
      for (int x = 0; x < 4; ++x) img->intra_mode_map[img->blk_col + x + 1][img->blk_row] = -1;
    }
  }
  if (img->pel_col >= 16 && img->pel_row >= 16 && in_slice(n - per_row - 1)) mb.neighbours[0][0] = link(n - per_row - 1);
  if (img->pel_row >= 16 && img->pel_col < img->width - 16 && in_slice(n - per_row + 1))
    mb.neighbours[0][2] = link(n - per_row + 1);
}

namespace {

void set_intra4x4(ImageState* img, MacroblockData& mb) {
  mb.intra_kind = 1;
  img->imod = mb.mb_class = kIntra4x4;
}

// Intra 16x16 type t of a picture kind whose intra 16x16 types start at first.
void set_intra16x16(ImageState* img, MacroblockData& mb, int t, int first) {
  mb.intra_kind = 2;
  img->imod = mb.mb_class = kIntra16x16;
  mb.intra_modes[0] = (t - 1) % 4;
  mb.cbp = Intra16x16CbpTable[(t - first) / 4];
}

}  // namespace

void InterpretMbTypeP(ImageState* img) {
  MacroblockData& mb = current_mb(img);
  const int t = img->mb_type;
  mb.intra_kind = 0;
  if (t < 8)
    img->imod = mb.mb_class = kInterP;
  else if (t == 8)
    set_intra4x4(img, mb);
  else
    set_intra16x16(img, mb, t, 9);
}

void InterpretMbTypeI(ImageState* img) {
  MacroblockData& mb = current_mb(img);
  const int t = img->mb_type;
  mb.intra_kind = 0;
  if (t == 0)
    set_intra4x4(img, mb);
  else
    set_intra16x16(img, mb, t, 1);
}

void InterpretMbTypeB(ImageState* img) {
  MacroblockData& mb = current_mb(img);
  const int t = img->mb_type;
  mb.intra_kind = 0;
  if (t == 16) return set_intra4x4(img, mb);
  if (t > 16) return set_intra16x16(img, mb, t, 17);
  if (t == 0)
    img->imod = kDirect;
  else if (t == 3)
    img->imod = kBidirect;
  else  // 1 and the even types from 4 are forward, 2 and the odd ones from 5 backward
    img->imod = (t == 1 || (t >= 4 && t % 2 == 0)) ? kForward : kBackward;
  mb.mb_class = img->imod;
}

void ResetMacroblockMotion(ImageState* img) {
  MacroblockData& mb = current_mb(img);
  const int intra_ref = is_intra_class(img->imod) ? -1 : 0;
  for (int x = 0; x < 4; ++x) {
    Array2D<int>& vectors = img->block_mv[img->blk_col + x + 4];
    int* modes = img->intra_mode_map[img->blk_col + x + 1] + img->blk_row + 1;
    int* v = vectors.data() + static_cast<std::ptrdiff_t>(img->blk_row) * vectors.cols();
    for (int y = 0; y < 4; ++y, v += vectors.cols()) {
      v[0] = v[1] = 0;
      modes[y] = 0;
    }
  }
  for (int y = 0; y < 4; ++y) {
    int* refs = buffers.ref_index_map[img->blk_row + y] + img->blk_col;
    for (int x = 0; x < 4; ++x) refs[x] = intra_ref;
  }
  mb.ref_slot = img->ref_slot;
  mb.ref_no = 0;
}

namespace {

// One luma 4x4 block (bx, by) of the macroblock.
bool read_luma4x4(ImageState* img, InputSettings* inp, int bx, int by, bool double_scan) {
  MacroblockData& mb = current_mb(img);
  int(&block)[4][4] = img->coef[bx][by];
  const int qp = img->qp;
  auto put = [&](const h26l::ScanPos& p, int level) {
    mb.coded_blocks |= 1 << (bx + 4 * by);
    block[p.x][p.y] = h26l::dequantise(level, qp);
  };
  if (double_scan) {
    for (int pass = 0; pass < 2; ++pass) {
      const ListKind kind{h26l::UnmapLevelRunDoubleScan, h26l::SE_LUM_DC_INTRA, h26l::SE_LUM_AC_INTRA, 0,
                          "Luma dbl(%2d,%2d)  ", pass};
      if (!read_level_runs(img, inp, kind, 9, -1, 7, [&](int pos, int level) { put(h26l::DoubleScan[pass][pos], level); }))
        return false;
    }
    return true;
  }
  // Intra 16x16 blocks start at the first AC position: their DC is known.
  const bool intra4x4 = img->imod == kIntra4x4;
  const bool intra16x16 = img->imod == kIntra16x16;
  ListKind kind{h26l::UnmapLevelRunSingleScan, h26l::SE_LUM_DC_INTER, h26l::SE_LUM_AC_INTER, 1, " Luma sng "};
  if (intra4x4) kind = {h26l::UnmapLevelRunSingleScan, h26l::SE_LUM_DC_INTRA, h26l::SE_LUM_AC_INTRA, 2, " Luma sng "};
  if (intra16x16) kind = {h26l::UnmapLevelRunSingleScan, h26l::SE_LUM_AC_INTRA, h26l::SE_LUM_AC_INTRA, 4, " Luma sng "};
  const int first_k = intra16x16 ? 1 : 0;
  return read_level_runs(img, inp, kind, 17 - first_k, first_k - 1, 15,
                         [&](int pos, int level) { put(h26l::SingleScan[pos], level); });
}

bool read_chroma(ImageState* img, InputSettings* inp) {
  MacroblockData& mb = current_mb(img);
  const bool intra = is_intra_class(img->imod);
  const int cqp = h26l::ChromaQPTable[img->qp];
  if (mb.cbp > 15) {
    const int dc_type = intra ? h26l::SE_CHR_DC_INTRA : h26l::SE_CHR_DC_INTER;
    const ListKind kind{h26l::UnmapLevelRunChromaDC, dc_type, dc_type, intra ? 6 : 5, " 2x2 DC Chroma "};
    for (int uv = 0; uv < 2; ++uv) {
      int* dc = img->chroma_dc_coef;
      for (int i = 0; i < 4; ++i) dc[i] = 0;
      if (!read_level_runs(img, inp, kind, 5, -1, 3, [&](int pos, int level) {
            mb.coded_blocks |= 0xF << (16 + 4 * uv);
            dc[pos] = h26l::dequantise(level, cqp);
          }))
        return false;
      int spread[4];
      if (is_sp_picture(img->pic_type) && mb.mb_class == kInterP) {
        // SP inter macroblocks keep the levels for the requantisation.
        for (int i = 0; i < 4; ++i) spread[i] = dc[i] / h26l::DequantTable[cqp];
      } else {
        h26l::transform_chroma_dc(dc, spread);
      }
      for (int i = 0; i < 4; ++i) img->coef[2 * uv + i % 2][4 + i / 2][0][0] = spread[i];
    }
  }
  if (mb.cbp > 31) {
    const int ac_type = intra ? h26l::SE_CHR_AC_INTRA : h26l::SE_CHR_AC_INTER;
    const ListKind kind{h26l::UnmapLevelRunSingleScan, ac_type, ac_type, intra ? 8 : 7, " AC Chroma "};
    for (int uv = 0; uv < 2; ++uv) {
      for (int b = 0; b < 4; ++b) {
        const int x = b % 2;
        const int y = b / 2;
        int(&block)[4][4] = img->coef[2 * uv + x][4 + y];
        if (!read_level_runs(img, inp, kind, 16, 0, 15, [&](int pos, int level) {
              mb.coded_blocks |= 1 << (16 + 4 * uv + x + 2 * y);
              block[h26l::SingleScan[pos].x][h26l::SingleScan[pos].y] = h26l::dequantise(level, cqp);
            }))
          return false;
      }
    }
  }
  return true;
}

void clear_blocks(ImageState* img, int first_row, int rows) {
  for (auto& column : img->coef)
    for (int r = first_row; r < first_row + rows; ++r)
      for (auto& line : column[r])
        for (int& c : line) c = 0;
}

bool ReadCbpAndCoefficients(ImageState* img, InputSettings* inp) {
  MacroblockData& mb = current_mb(img);
  const bool intra16x16 = img->imod == kIntra16x16;
  auto read_delta_qp = [&] {
    const ElementValues se = read_element(img, inp, h26l::SE_DELTA_QUANT, " Delta quant ", h26l::UnmapSignedValue,
                                          read_delta_qp_CABAC);
    set_qp_with_delta(img, mb, se.value_a);
  };
  if (!intra16x16) {
    const bool intra4x4 = img->imod == kIntra4x4;
    const ElementValues se = read_element(img, inp, intra4x4 ? h26l::SE_CBP_INTRA : h26l::SE_CBP_INTER, " CBP ",
                                          intra4x4 ? h26l::UnmapIntraCBP : h26l::UnmapInterCBP, read_cbp_CABAC);
    const int code = inp->SymbolMode == 0 ? code_number(se) : se.value_a;
    if (code < 0 || code >= kCbpCodes) return malformed(img, "coded block pattern", code);
    mb.cbp = se.value_a;
    if (mb.cbp != 0) read_delta_qp();
  }
  clear_blocks(img, 0, 4);

  if (intra16x16) {
    read_delta_qp();
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) img->intra_mode_map[img->blk_col + x + 1][img->blk_row + y + 1] = 0;
    const ListKind kind{h26l::UnmapLevelRunSingleScan, h26l::SE_LUM_DC_INTRA, h26l::SE_LUM_DC_INTRA, 3,
                        "DC luma 16x16 "};
    if (!read_level_runs(img, inp, kind, 17, -1, 15, [&](int pos, int level) {
          img->coef[h26l::SingleScan[pos].x][h26l::SingleScan[pos].y][0][0] = level;
        }))
      return false;
    h26l::inverse_transform_luma_dc(img->coef, img->qp);
  }

  const bool double_scan = luma_uses_double_scan(img);
  for (int b8 = 0; b8 < 4; ++b8) {
    if (!(mb.cbp & (1 << b8))) continue;
    for (int b4 = 0; b4 < 4; ++b4) {
      const int bx = 2 * (b8 % 2) + b4 % 2;
      const int by = 2 * (b8 / 2) + b4 / 2;
      if (!read_luma4x4(img, inp, bx, by, double_scan)) return false;
    }
  }

  clear_blocks(img, 4, 2);
  return read_chroma(img, inp);
}

// The type range of each picture kind.
int max_mb_type(PictureType pic_type) {
  if (pic_type == kPicI) return kMaxMbTypeI;
  if (is_b_picture(pic_type)) return kMaxMbTypeB;
  return kMaxMbTypeP;
}

}  // namespace

namespace {

int ParseMacroblock(ImageState* img, InputSettings* inp) {
  MacroblockData& mb = current_mb(img);
  mb.qp = img->qp;
  const bool uvlc = inp->SymbolMode == 0;
  const bool b_picture = is_b_picture(img->pic_type);

  // Macroblock type, or a skip run.
  auto read_type = [&] {
    return read_element(img, inp, h26l::SE_MBTYPE, "MB Type", h26l::UnmapUnsignedValue, read_mb_type_CABAC).value_a;
  };
  if (uvlc && (is_p_picture(img->pic_type) || b_picture)) {
    if (img->skip_run == -1)
      img->skip_run =
          read_element(img, inp, h26l::SE_MBTYPE, "MB runlength", h26l::UnmapUnsignedValue, nullptr).value_a;
    if (img->skip_run != 0) {
      img->mb_type = 0;
      --img->skip_run;
    } else {
      const int code = read_type();
      // P types are written less 1; a code of -1 cannot come from a codeword.
      if (code < 0 || code > max_mb_type(img->pic_type) - (b_picture ? 0 : 1))
        return malformed(img, "macroblock type code", code), kMbMalformed;
      img->mb_type = mb.mb_type = b_picture ? code : code + 1;
      img->skip_run = -1;
    }
  } else {
    const int type = read_type();
    if (type < 0 || type > max_mb_type(img->pic_type)) return malformed(img, "macroblock type", type), kMbMalformed;
    img->mb_type = mb.mb_type = type;
  }

  if (img->constrained_intra && is_p_picture(img->pic_type) && img->mb_type < 8 && !img->intra_mb.empty())
    img->intra_mb[static_cast<std::size_t>(img->current_mb_nr)] = 0;

  if (img->pic_type == kPicI)
    InterpretMbTypeI(img);
  else if (b_picture)
    InterpretMbTypeB(img);
  else
    InterpretMbTypeP(img);

  if (b_picture) {
    ResetMacroblockMotionB(img);
    if (uvlc && img->imod == kDirect && img->mb_type == 0 && img->skip_run >= 0) {
      // Skipped by a run: direct without residual.
      mb.cbp = 0;
      clear_blocks(img, 0, 6);
      return kMbBPicture;
    }
  } else {
    ResetMacroblockMotion(img);
    if (img->imod == kInterP && img->mb_type == 0) return kMbSkipped;
  }

  if (img->imod == kIntra4x4 && !read_intra4x4_modes(img, inp)) return kMbMalformed;
  if (b_picture) {
    if (!ReadMotionInfoB(img, inp)) return kMbMalformed;
  } else if (img->imod == kInterP) {
    if (!ReadMotionInfoP(img, inp)) return kMbMalformed;
  }
  if (!ReadCbpAndCoefficients(img, inp)) return kMbMalformed;
  return b_picture ? kMbBPicture : kMbCoded;
}

}  // namespace

int ReadMacroblock(ImageState* img, InputSettings* inp) {
  const int result = ParseMacroblock(img, inp);
  // A damaged arithmetic code has read its last elements as 0 (safe to
  // parse); what it gave cannot be trusted.
  if (result != kMbMalformed && inp->SymbolMode == 1 && cabac_slice_damaged(img)) {
    std::printf(
        "Macroblock %d of slice %d: the arithmetic code runs past the slice data or carries a value out of range; "
        "the rest of the slice is concealed\n",
        img->current_mb_nr, img->slice_index);
    return kMbMalformed;
  }
  return result;
}

void EndSliceAtMalformedMacroblock(ImageState* img) {
  MacroblockData& mb = current_mb(img);
  const int slice_index = mb.slice_index;
  mb = MacroblockData{};
  mb.slice_index = slice_index;
  mb.qp = img->qp;
  // A copy: a skipped macroblock, in B pictures a direct one.
  img->imod = mb.mb_class = is_b_picture(img->pic_type) ? kDirect : kInterP;
  mb.ref_slot = img->ref_slot;
  img->mb_type = 0;
  if (is_b_picture(img->pic_type)) {
    // The backward reference's vectors and references stay for the direct
    // blocks of the rest of the B picture; the macroblock's own are zero.
    ResetMacroblockMotionB(img);
  } else {
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 4; ++x) {
        img->block_mv[img->blk_col + x + 4][img->blk_row + y][0] = 0;
        img->block_mv[img->blk_col + x + 4][img->blk_row + y][1] = 0;
        buffers.ref_index_map[img->blk_row + y][img->blk_col + x] = 0;
      }
    }
  }
  if (!img->intra_mb.empty()) img->intra_mb[static_cast<std::size_t>(img->current_mb_nr)] = 0;
}

int EndMacroblock(ImageState* img, InputSettings* inp) {
  const int mbs_per_row = img->width / 16;
  ++img->mb_col;
  if (img->mb_col == mbs_per_row) {
    img->mb_col = 0;
    ++img->mb_row;
  }
  ++img->current_mb_nr;
  set_positions(img);

  if (img->current_mb_nr == img->mb_count) {
    if (img->currSlice->next_start != kEndOfStream) img->currSlice->next_start = kNewPicture;
    return 1;
  }
  if (!img->currSlice->slice_data_ended(img, inp)) return 0;
  if (img->pic_type == kPicI || is_sp_picture(img->pic_type) || inp->SymbolMode == 1) return 1;
  return img->skip_run <= 0 ? 1 : 0;
}

}  // namespace dec
