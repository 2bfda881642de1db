// Macroblock control: set-up, neighbour availability, the end-of-slice rules
// of every slice mode with the undoing of a macroblock that does not fit, and
// the step to the next macroblock.
#include "encoder/macroblock.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "common/error.h"
#include "encoder/buffers.h"
#include "encoder/cabac.h"
#include "encoder/mb_syntax.h"
#include "encoder/motion_search.h"
#include "encoder/uvlc_writer.h"

namespace enc {

namespace {

// The current macroblock was written as a member of a skip run.
bool IsSkippedMacroblock() {
  const MacroblockData& mb = CurrentMacroblock();
  return inp->SymbolMode == 0 && img->pic_type != kIPicture && img->pic_subtype != kSubtypeSP && img->mb_type == 0 &&
         mb.intra_kind == 0 && (img->pic_type != kBPicture || mb.cbp == 0);
}

// Coding one macroblock changes the reconstruction only inside the
// macroblock and, through the deblocking of its left and upper edges, in the
// 4 columns left of it and the 4 rows above it; that area is what a recode
// must restore.
struct Area {
  int x, y, w, h;
};

Area LumaArea() {
  // Clamping at 0 shrinks the area at the picture's edge. At pel_col 32 and pel_row 0 it starts at
  // (28, 0) and is 20 wide and 16 high.
  const int x = std::max(0, img->pel_col - 4), y = std::max(0, img->pel_row - 4);
  return {x, y, img->pel_col + 16 - x, img->pel_row + 16 - y};
}

Area ChromaArea() {
  // The margin is 4 samples in chroma too, so away from the picture's edges the area is 12 by 12.
  const int x = std::max(0, img->chroma_col - 4), y = std::max(0, img->chroma_row - 4);
  return {x, y, img->chroma_col + 8 - x, img->chroma_row + 8 - y};
}

// Both arrays use the same picture coordinates, so backup and restore differ just in direction.
// The copy goes row by row because the area is narrower than the picture.
void CopyArea(const Array2D<byte>& from, Array2D<byte>& to, const Area& a) {
  for (int j = 0; j < a.h; ++j) std::memcpy(&to[a.y + j][a.x], &from[a.y + j][a.x], static_cast<std::size_t>(a.w));
}

// The simulated decoders' pictures (RDOptimization 2) take the decision's
// winner and its deblocking as the reconstruction does, so a recode
// restores them too.
void BackupReconstruction() {
  CopyArea(pic->recon_luma, pic->backup_luma, LumaArea());
  for (int uv = 0; uv < 2; ++uv) CopyArea(pic->recon_chroma[uv], pic->backup_chroma[uv], ChromaArea());
  for (int k = 0; k < simdec->dec_luma.planes(); ++k) CopyArea(simdec->dec_luma[k], simdec->backup_luma[k], LumaArea());
}

void RestoreReconstruction() {
  CopyArea(pic->backup_luma, pic->recon_luma, LumaArea());
  for (int uv = 0; uv < 2; ++uv) CopyArea(pic->backup_chroma[uv], pic->recon_chroma[uv], ChromaArea());
  for (int k = 0; k < simdec->dec_luma.planes(); ++k) CopyArea(simdec->backup_luma[k], simdec->dec_luma[k], LumaArea());
}

// The three position sets of a partition's bitstream: the live write
// position, the one saved for a recode and the one kept around a trial
// skip-run write.
struct PositionFields {
  // Pointers to members let CopyPosition move any of the three sets to any other. The three fields
  // belong together: the offset is of no use without the unfinished byte and its free bits.
  int Bitstream::*byte_offset;
  int Bitstream::*free_bits;
  std::uint8_t Bitstream::*partial_byte;
};
constexpr PositionFields kLive{&Bitstream::byte_offset, &Bitstream::free_bits, &Bitstream::partial_byte};
constexpr PositionFields kSaved{&Bitstream::saved_byte_offset, &Bitstream::saved_free_bits,
                                &Bitstream::saved_partial_byte};
constexpr PositionFields kSkip{&Bitstream::skip_byte_offset, &Bitstream::skip_free_bits,
                               &Bitstream::skip_partial_byte};

void CopyPosition(Bitstream& s, const PositionFields& from, const PositionFields& to) {
  s.*to.byte_offset = s.*from.byte_offset;
  s.*to.free_bits = s.*from.free_bits;
  s.*to.partial_byte = s.*from.partial_byte;
}

// The recode position includes the arithmetic coder's state.
void SavePosition(DataPartition& p) {
  CopyPosition(*p.bitstream, kLive, kSaved);
  if (inp->SymbolMode == 1) p.arith_state_saved = p.arith_state;
}

void RestoreSavedPosition(DataPartition& p) {
  CopyPosition(*p.bitstream, kSaved, kLive);
  if (inp->SymbolMode == 1) p.arith_state = p.arith_state_saved;
}

template <class F>
void ForEachPartition(F&& f) {
  Slice* slice = img->currSlice;
  for (int i = 0; i < slice->partition_count; ++i) f(slice->partitions[i]);
}

bool FirstOfSlice() {
  // Both slice_index values must be set, so this holds from BeginMacroblock on. The test for 0
  // comes first to avoid reading the entry before the array.
  const int n = img->current_mb_nr;
  return n == 0 || img->mb_data[static_cast<std::size_t>(n - 1)].slice_index !=
                       img->mb_data[static_cast<std::size_t>(n)].slice_index;
}

bool LastOfPicture() { return img->current_mb_nr + 1 == img->mb_count; }

// The byte-budget rule of SliceMode 2.
void EndMacroblockByBudget(int* end_of_slice, int* recode) {
  int bits = 0;
  if (img->skip_run != 0) {
    // Trial write of the run so far, then back to where the run began.
    bits = WriteSkipRun(img->skip_run, false);
    img->pending_run_length = img->skip_run;
    ForEachPartition([](DataPartition& p) {
      CopyPosition(*p.bitstream, kLive, kSkip);
      CopyPosition(*p.bitstream, kSaved, kLive);
    });
    img->skip_run_pending = 1;
  }
  const bool first = FirstOfSlice();
  if (!first) {
    if (SliceBudgetExceeded(bits)) {
      *recode = 1;
      *end_of_slice = 1;
    } else if (img->skip_run == 0) {
      img->skip_run_pending = 0;
    }
  }
  if (*recode == 0 && LastOfPicture()) {
    *end_of_slice = 1;
    if (img->skip_run == 0) img->skip_run_pending = 0;
  }
  if (first && SliceBudgetExceeded(bits)) {
    *end_of_slice = 1;
    if (img->skip_run == 0) img->skip_run_pending = 0;
  }
}

}  // namespace

void CheckNeighbourAvailability(ImageState* image) {
  const int mbs = image->width / 16;
  const int n = image->current_mb_nr;
  MacroblockData& mb = image->mb_data[static_cast<std::size_t>(n)];
  // Pointers left from an earlier coding of this macroblock must go, since the tests below set
  // just the ones that are available.
  for (auto& row : mb.neighbours)
    for (auto& neighbour : row) neighbour = nullptr;
  mb.neighbours[1][1] = &mb;

  const auto same_slice = [&](int m) { return image->mb_data[static_cast<std::size_t>(m)].slice_index == mb.slice_index; };
  const auto usable = [&](int m) {
    return same_slice(m) && (inp->UseConstrainedIntraPred == 0 || image->intra_mb[static_cast<std::size_t>(m)] != 0);
  };
  if (image->pel_col >= 16) {
    // Besides leaving the pointer null, an unusable neighbour gets -1 in its four map entries next
    // to this macroblock, which is how predict_intra4x4_modes learns that the edge is closed.
    if (usable(n - 1))
      mb.neighbours[1][0] = &image->mb_data[static_cast<std::size_t>(n - 1)];
    else
      for (int j = 1; j <= 4; ++j) image->intra_mode_map[image->blk_col][image->blk_row + j] = -1;
  }
  if (image->pel_row >= 16) {
    if (usable(n - mbs))
      mb.neighbours[0][1] = &image->mb_data[static_cast<std::size_t>(n - mbs)];
    else
      for (int i = 1; i <= 4; ++i) image->intra_mode_map[image->blk_col + i][image->blk_row] = -1;
  }
  // The two diagonal neighbours need the same slice but not an intra macroblock, and they leave
  // the mode map alone.
  if (image->pel_col >= 16 && image->pel_row >= 16 && same_slice(n - mbs - 1))
    mb.neighbours[0][0] = &image->mb_data[static_cast<std::size_t>(n - mbs - 1)];
  // The last column is left out because n - mbs + 1 would there be the first macroblock of the
  // current row, not an upper neighbour.
  if (image->pel_row >= 16 && image->pel_col < image->width - 16 && same_slice(n - mbs + 1))
    mb.neighbours[0][2] = &image->mb_data[static_cast<std::size_t>(n - mbs + 1)];
}

void BeginMacroblock() {
  if (inp->SliceMode == 2 || inp->SliceMode == 3) {
    BackupReconstruction();
    if (img->skip_run == 0) ForEachPartition(SavePosition);
  }
  MacroblockData& mb = CurrentMacroblock();
  img->slice_numbers[static_cast<std::size_t>(img->current_mb_nr)] = img->slice_index;
  mb.slice_index = img->slice_index;
  mb.delta_qp = 0;
  mb.se_count = 0;

  CheckNeighbourAvailability(img);

  if (img->pic_type != kBPicture)
    for (int c = 0; c < 2; ++c)
      for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) pic->block_mv[c][img->blk_row + j][img->blk_col + i + 4] = 0;

  mb.ref_no = 0;
  mb.mb_type = 0;
  mb.coded_blocks = 0;
  mb.cbp = 0;
  std::memset(mb.mvd, 0, sizeof mb.mvd);
  std::memset(mb.intra_modes, 0, sizeof mb.intra_modes);
  std::memset(mb.bit_counters, 0, sizeof mb.bit_counters);

  ResetSearchSetupDone();
}

int SliceBudgetExceeded(int extra_bits) {
  const Slice* slice = img->currSlice;
  for (int i = 0; i < slice->partition_count; ++i) {
    const DataPartition& p = slice->partitions[i];
    if (inp->SymbolMode == 0) {
      const Bitstream& s = *p.bitstream;
      // A started byte counts as whole, and one more is added when extra_bits exceeds its free
      // bits. With byte_offset 99, 3 free bits and 5 extra bits the sum is 101, over a budget of
      // 100.
      const int bytes = s.byte_offset + (s.free_bits < 8 ? 1 : 0) + (s.free_bits < extra_bits ? 1 : 0);
      if (bytes > inp->SliceArgument) return 1;
    } else if (inp->SymbolMode == 1) {
      // extra_bits plays no part here: with SymbolMode 1 WriteMacroblock gathers no skip runs, so
      // there is no trial run to add.
      if (cabac_bits_written(&p.arith_state) > 8 * inp->SliceArgument) return 1;
    }
  }
  return 0;
}

void EndMacroblock(int* end_of_slice, int* recode) {
  const bool last = LastOfPicture();
  switch (inp->SliceMode) {
    case 0:
      *recode = 0;
      if (last) *end_of_slice = 1;
      break;
    case 1:
      *recode = 0;
      if ((img->current_mb_nr + 1) % inp->SliceArgument == 0 || last) *end_of_slice = 1;
      break;
    case 2:
      EndMacroblockByBudget(end_of_slice, recode);
      break;
    case 3:
      if (img->current_mb_nr > 0 && !FirstOfSlice() && img->currSlice->slice_full_test()) {
        *recode = 1;
        *end_of_slice = 1;
      }
      if (*recode == 0 && last) *end_of_slice = 1;
      break;
    default:
      h26l::error_exitf(600, "Slice Mode %d not supported", inp->SliceMode);
  }

  if (*recode == 1) {
    ForEachPartition(RestoreSavedPosition);
    RestoreReconstruction();
  }

  if (*end_of_slice == 1 && img->skip_run_pending == 1) {
    if (*recode == 1 && (img->skip_run != 0 || IsSkippedMacroblock())) {
      // The recoded macroblock leaves the run; what is left of the run is
      // written again at the restored position. A skipped last macroblock has
      // already written the run with itself counted, over the trial write.
      const int remaining = img->skip_run != 0 ? img->skip_run - 1 : img->pending_run_length;
      if (remaining > 0) WriteSkipRun(remaining, false);
    } else {
      ForEachPartition([](DataPartition& p) { CopyPosition(*p.bitstream, kSkip, kLive); });
    }
    img->skip_run = 0;
    img->skip_run_pending = 0;
  }

  if (*end_of_slice == 1 && img->skip_run != 0 && (inp->SliceMode == 0 || inp->SliceMode == 1)) {
    WriteSkipRun(img->skip_run, false);
    img->skip_run = 0;
  }
}

void AdvanceMacroblock() {
  MacroblockData& mb = CurrentMacroblock();
  if (files->trace_fp) {
    if (inp->SliceMode == 2 || inp->SliceMode == 3)
      std::fprintf(files->trace_fp.get(), "\n*********** Pic: %i (I/P) MB: %i Slice: %i **********\n\n",
                   seq->source_frame, img->current_mb_nr, img->slice_index);
    const TraceBits bits = inp->SymbolMode == 0 ? TraceBits::kCodeword : TraceBits::kNone;
    for (int i = 0; i < mb.se_count; ++i) TraceCodeword(&img->mb_elements[i], bits);
  }

  const int t = img->pic_type;
  stat->mb_type_bits[t] += mb.bit_counters[0];
  stat->bit_use_coeff_luma[t] += mb.bit_counters[3];
  // Intra 16x16 types of B pictures (33..40) have no motion bits and no entry.
  if (img->mb_type >= 0 && img->mb_type <= 32) stat->mode_bits_P[img->mb_type] += mb.bit_counters[1];
  stat->bit_use_cbp[t] += mb.bit_counters[2];
  stat->bit_use_coeff_chroma[t] += mb.bit_counters[4];
  stat->bit_use_delta_qp[t] += mb.bit_counters[5];
  // The intra macroblocks the RD decision chose, for the picture's line.
  if (inp->RDOptimization != 0 && img->pic_number != 0 && mb.intra_kind != 0) ++seq->intra_mb_count;
  if (t == kIPicture)
    ++stat->mode_count_I[img->mb_type];
  else if (t == kBPicture)
    ++stat->mode_use_Bframe[static_cast<std::size_t>(img->mb_type)];
  else
    ++stat->mode_count_P[img->mb_type];

  if (++img->mb_col == img->width / 16) {
    img->mb_col = 0;
    ++img->mb_row;
  }
  ++img->current_mb_nr;
  img->blk_row = 4 * img->mb_row;
  img->pel_row = 16 * img->mb_row;
  img->chroma_row = 8 * img->mb_row;
  if (t != kBPicture)
    img->mv_limit_y = inp->MbLineIntraUpdate > 0 && img->mb_row <= img->intra_line_prev ? 16 * img->intra_line_prev + 15
                                                                                          : img->height - 1;
  img->blk_col = 4 * img->mb_col;
  img->pel_col = 16 * img->mb_col;
  img->chroma_blk_col = 2 * img->mb_col;
  img->chroma_col = 8 * img->mb_col;

  if (img->pic_type == kPPicture || img->pic_subtype == kSubtypeSP) {
    ++stat->quant_count;
    stat->quant_sum += img->qp;
  }
}

}  // namespace enc
