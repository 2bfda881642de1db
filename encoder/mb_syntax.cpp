// The macroblock layer: the order, type, mapping, partition, bit counter and
// trace text of every element of a macroblock.
#include "encoder/mb_syntax.h"

#include <cstdarg>
#include <cstdio>

#include "common/uvlc_tables.h"
#include "encoder/bframe.h"
#include "encoder/buffers.h"
#include "encoder/cabac.h"
#include "encoder/coding_state.h"
#include "encoder/global.h"
#include "encoder/macroblock.h"
#include "encoder/scan_hooks.h"
#include "encoder/uvlc_writer.h"

namespace enc {

namespace {

using h26l::kDoubleScanPass1Entry;

// These values index MacroblockData::bit_counters, and AdvanceMacroblock reads the same entries by
// plain number, so their order is fixed.
enum Counter { kModeBits = 0, kMotionBits = 1, kCbpBits = 2, kLumaBits = 3, kChromaBits = 4, kDeltaQpBits = 5 };

// How one kind of element is coded by either entropy coder.
struct ElementCoding {
  // Both writers are recorded for each kind of element; WriteElementAs picks one by SymbolMode.
  UvlcMapping uvlc;
  CabacWriter cabac;
  int ctx;  // coefficient category of level/run elements
};

constexpr ElementCoding kMbTypeCoding{MapUnsignedValue, write_mb_type_CABAC, 0};
constexpr ElementCoding kIntraPairCoding{MapIntraModePair, write_intra_modes_CABAC, 0};
constexpr ElementCoding kRefCoding{MapUnsignedValue, write_ref_no_CABAC, 0};
constexpr ElementCoding kMvdCoding{MapSignedValue, write_mvd_CABAC, 0};
constexpr ElementCoding kDeltaQpCoding{MapSignedValue, write_delta_qp_CABAC, 0};

ElementCoding LevelRunCoding(UvlcMapping map, int ctx) { return {map, write_level_run_CABAC, ctx}; }

bool IsBPicture() { return img->pic_type == kBPicture; }
bool IsIntraMacroblock() { return is_intra_class(img->imod); }

DataPartition* PartitionOf(int se_type) {
  // In B pictures every element type shares one column of the partition map, whatever type the
  // element itself carries.
  const int column = IsBPicture() ? h26l::SE_BFRAME : se_type;
  return &img->currSlice->partitions[SEPartitionMap[inp->PartitionMode][column]];
}

// Fills the next free element of the macroblock and writes it; traced
// elements stay counted in se_count. Returns the bits.
int WriteElementAs(DataPartition* partition, bool traced, int se_type, int value_a, int value_b,
                   const ElementCoding& coding, int counter, const char* format, ...) {
  MacroblockData& mb = CurrentMacroblock();
  SyntaxElement* se = &img->mb_elements[mb.se_count];
  se->se_type = se_type;
  se->value_a = value_a;
  se->value_b = value_b;
  if (inp->SymbolMode == 0) {
    se->uvlc_map = coding.uvlc;
  } else {
    se->cabac_write = coding.cabac;
    se->ctx = coding.ctx;
  }
  // The text serves the trace file alone; the elements of a rate-distortion
  // trial are discarded untraced.
  if (files->trace_fp && !in_trial()) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(se->trace, sizeof se->trace, format, args);
    va_end(args);
  } else {
    se->trace[0] = '\0';
  }
  const int bits = partition->write_element(se, partition);
  if (traced) ++mb.se_count;
  mb.bit_counters[counter] += bits;
  return bits;
}

// Ordinary elements go through here: the partition follows from the type and the element is
// traced. WriteSkipRun calls WriteElementAs directly because it chooses both itself.
template <class... Args>
int WriteElement(int se_type, int value_a, int value_b, const ElementCoding& coding, int counter, const char* format,
                 Args... args) {
  return WriteElementAs(PartitionOf(se_type), true, se_type, value_a, value_b, coding, counter, format, args...);
}

}  // namespace

// The trace shows img->mb_type, while value is what gets coded; in UVLC P pictures the coded value
// is one lower.
int WriteMbType(int value) {
  return WriteElement(h26l::SE_MBTYPE, value, 0, kMbTypeCoding, kModeBits,
                      IsBPicture() ? "B_MB mode(%2d,%2d) = %3d" : "MB mode(%2d,%2d) = %3d", img->mb_col, img->mb_row,
                      img->mb_type);
}

// All eight pairs, always: the CABAC writer's element counter and previous
// rank (intra_mode_memory) are no part of any saved coding state and stay
// in step with the decoder only while every intra 4x4 macroblock, in a trial
// write too, writes its eight pairs before anything ends it early.
int WriteIntraModePairs() {
  const MacroblockData& mb = CurrentMacroblock();
  int bits = 0;
  for (int p = 0; p < 8; ++p) {
    const int first = mb.intra_modes[2 * p], second = mb.intra_modes[2 * p + 1];
    bits += WriteElement(h26l::SE_INTRAPREDMODE, first, second, kIntraPairCoding, kLumaBits,
                         IsBPicture() ? "B_Intra mode = %3d\t" : "Intra mode     = %3d",
                         h26l::IntraPairCodeTable[first][second]);
  }
  return bits;
}

namespace {

// One level/run list from its first entry up to and including its ending 0
// level, never past last_entry; write(type, entry, level, run, coding,
// counter) writes one pair with its trace text.
template <class Write>
int WriteLevelRunList(const int (*entries)[2][2], int slot, int first_entry, int last_entry, int dc_type,
                      int ac_type, const ElementCoding& coding, int counter, Write&& write) {
  int bits = 0;
  // The ending 0 level is written too. Levels 3, -1, 0 give three writes, the first with dc_type
  // and the others with ac_type. A list whose entries are nonzero up to last_entry stops there
  // without an ending pair.
  for (int k = first_entry; k <= last_entry; ++k) {
    const int level = entries[k][0][slot], run = entries[k][1][slot];
    bits += write(k == first_entry ? dc_type : ac_type, k, level, run, coding, counter);
    if (level == 0) break;
  }
  return bits;
}

}  // namespace

// The run is coded like a macroblock type and counted as mode bits. img->skip_run is not changed
// here, so callers clear it when the write is final.
int WriteSkipRun(int run, bool traced) {
  // The run of a macroblock's own elements goes where its other elements go;
  // the one written at a slice end goes with the macroblock-type elements.
  DataPartition* partition =
      traced ? PartitionOf(h26l::SE_MBTYPE)
             : &img->currSlice->partitions[SEPartitionMap[inp->PartitionMode][h26l::SE_MBTYPE]];
  return WriteElementAs(partition, traced, h26l::SE_MBTYPE, run, 0, kMbTypeCoding, kModeBits, "MB runlength = %3d",
                        run);
}

void WriteMacroblock() {
  MacroblockData& mb = CurrentMacroblock();
  mb.mb_class = img->imod;
  mb.mb_type = img->mb_type;
  const bool b_picture = IsBPicture();
  const bool sp_picture = img->pic_subtype == kSubtypeSP;

  if (img->pic_type == kIPicture || sp_picture || inp->SymbolMode == 1) {
    WriteMbType(img->mb_type);
  } else {
    // UVLC P and B pictures gather copy (P) and coefficient-free direct (B)
    // macroblocks into runs.
    const bool skipped = img->mb_type == 0 && mb.intra_kind == 0 && (!b_picture || mb.cbp == 0);
    if (skipped) {
      ++img->skip_run;
      if (img->current_mb_nr + 1 == img->mb_count) {
        WriteSkipRun(img->skip_run, true);
        img->skip_run = 0;
      }
    } else {
      WriteSkipRun(img->skip_run, true);
      img->skip_run = 0;
      WriteMbType(b_picture ? img->mb_type : img->mb_type - 1);
    }
  }

  // Constrained intra prediction: later macroblocks of a P picture must not
  // predict from inter macroblocks. A macroblock written as intra is marked
  // usable again, also when an earlier, undone coding of it was inter.
  if (inp->UseConstrainedIntraPred && img->pic_type == kPPicture && !sp_picture)
    img->intra_mb[static_cast<std::size_t>(img->current_mb_nr)] = mb.intra_kind != 0 ? 1 : 0;

  if (img->mb_type != 0 || IsIntraMacroblock() || (b_picture && (inp->SymbolMode == 1 || mb.cbp != 0))) {
    if (img->imod == kIntra4x4) WriteIntraModePairs();
    if (!b_picture && mb.intra_kind == 0) WriteMotionInfoP();
    if (b_picture && img->imod != kDirect) WriteMotionInfoB();
    WriteCbpAndCoefficients();
  }

  mb.bit_total = 0;
  for (int c : mb.bit_counters) mb.bit_total += c;
  stat->slice_bits += mb.bit_total;
}

namespace {

// The vector differences of the blocks of a block_w x block_h block size in
// raster order, component x then y: each block's vector in `mv` (its first
// 4x4 block) less the prediction pred(x4, y4, ref, type), stored in
// mvd[direction] of every 4x4 block the block covers. value_b(c) is the
// element's value_b for component c (the CABAC writer's direction and
// component). Returns the bits.
template <class ValueB>
int WriteVectorDifferences(int direction, const Array3D<int>& mv, const h26l::MvArray& pred, int ref, int type,
                           int block_w, int block_h, const ElementCoding& coding, ValueB&& value_b) {
  MacroblockData& mb = CurrentMacroblock();
  int bits = 0;
  const int step_x = block_w / 4, step_y = block_h / 4;
  for (int by = 0; by < 4; by += step_y)
    for (int bx = 0; bx < 4; bx += step_x) {
      img->mvd_blk_col = bx;
      img->mvd_blk_row = by;
      for (int c = 0; c < 2; ++c) {
        const int difference = mv[c][img->blk_row + by][img->blk_col + bx + 4] - pred(bx, by, ref, type)[c];
        for (int j = by; j < by + step_y; ++j)
          for (int i = bx; i < bx + step_x; ++i) mb.mvd[direction][j][i][c] = difference;
        bits += WriteElement(h26l::SE_MVD, difference, value_b(c), coding, kMotionBits, " MVD(%d) = %3d", c, difference);
      }
    }
  return bits;
}

// Exactly when the picture header signals multiple references, which a
// negative AdditionalReferenceFrame does too: the decoder reads the element
// by the header's picture type.
bool ReferenceNumberWritten() { return inp->NumberRefereceFrames > 1 || inp->AdditionalReferenceFrame != 0; }

constexpr ElementCoding kBframeMvdCoding{MapSignedValue, write_bframe_mvd_CABAC, 0};
constexpr ElementCoding kBlockSizeCoding{MapUnsignedValue, write_bframe_blk_size_CABAC, 0};

}  // namespace

int WriteMotionInfoP() {
  MacroblockData& mb = CurrentMacroblock();
  int bits = 0;
  if (ReferenceNumberWritten())
    bits += WriteElement(h26l::SE_REFFRAME, mb.ref_no, 0, kRefCoding, kMotionBits, "Reference frame no %d", mb.ref_no);
  return bits + WriteVectorDifferences(0, pic->block_mv, img->mv_pred, mb.ref_no, img->mb_type, img->blk_w, img->blk_h,
                                       kMvdCoding, [](int c) { return c; });
}

int WriteMotionInfoB() {
  MacroblockData& mb = CurrentMacroblock();
  const bool forward = img->imod == kForward || img->imod == kBidirect;
  const bool backward = img->imod == kBackward || img->imod == kBidirect;
  int bits = 0;
  if (forward && ReferenceNumberWritten())
    bits += WriteElement(h26l::SE_REFFRAME, mb.ref_no, 0, kRefCoding, kMotionBits, "B_fw_Reference frame no %3d ",
                         mb.ref_no);
  const int fwd_code = BlockSizeCodeB(img->fwd_blk_w, img->fwd_blk_h);
  const int bwd_code = BlockSizeCodeB(img->bwd_blk_w, img->bwd_blk_h);
  if (img->imod == kBidirect) {
    bits += WriteElement(h26l::SE_BFRAME, fwd_code, 0, kBlockSizeCoding, kMotionBits, "B_bidiret_fw_blk %3d x %3d ",
                         img->fwd_blk_w, img->fwd_blk_h);
    bits += WriteElement(h26l::SE_BFRAME, bwd_code, 0, kBlockSizeCoding, kMotionBits, "B_bidiret_bw_blk %3d x %3d ",
                         img->bwd_blk_w, img->bwd_blk_h);
  }
  if (forward) {
    const int type = img->imod == kBidirect ? fwd_code + 1 : (img->mb_type == 1 ? 1 : img->mb_type / 2);
    bits += WriteVectorDifferences(0, pic->fwd_mv, img->fwd_mv_pred, mb.ref_no, type, img->fwd_blk_w, img->fwd_blk_h,
                                   kBframeMvdCoding, [](int c) { return 2 * c; });
  }
  if (backward) {
    const int type = img->imod == kBidirect ? bwd_code + 1 : (img->mb_type == 2 ? 1 : (img->mb_type - 1) / 2);
    bits += WriteVectorDifferences(1, pic->bwd_mv, img->bwd_mv_pred, 0, type, img->bwd_blk_w, img->bwd_blk_h,
                                   kBframeMvdCoding, [](int c) { return 2 * c + 1; });
  }
  return bits;
}

void WriteCbpAndCoefficients() {
  const int cbp = CurrentMacroblock().cbp;
  if (img->imod == kIntra16x16) {
    WriteDeltaQP();
    WriteIntra16x16Coefficients();
  } else {
    WriteCBP();
    if (cbp != 0) WriteDeltaQP();
    WriteLumaCoefficients(0);
  }
  WriteChromaDCCoefficients(0);
  WriteChromaACCoefficients(0);
}

int WriteCBP() {
  const int cbp = CurrentMacroblock().cbp;
  const bool intra4x4 = img->imod == kIntra4x4;
  const ElementCoding coding{intra4x4 ? MapIntraCBP : MapInterCBP, write_cbp_CABAC, 0};
  return WriteElement(intra4x4 ? h26l::SE_CBP_INTRA : h26l::SE_CBP_INTER, cbp, 0, coding, kCbpBits,
                      "CBP (%2d,%2d) = %3d", img->mb_col, img->mb_row, cbp);
}

int WriteDeltaQP() {
  // A trial's snapshot leaves the delta-QP contexts out of account.
  check_outside_trial("a trial wrote a delta quantiser");
  const int delta = CurrentMacroblock().delta_qp;
  return WriteElement(h26l::SE_DELTA_QUANT, delta, 0, kDeltaQpCoding, kDeltaQpBits, "Delta QP (%2d,%2d) = %3d",
                      img->mb_col, img->mb_row, delta);
}

int WriteLumaCoefficients(int pass_on) {
  const int cbp = CurrentMacroblock().cbp;
  int bits = 0;
  for (int b8 = 0; b8 < 4; ++b8) {
    // Bits 0 to 3 of cbp stand for the four 8x8 luma blocks; a block whose bit is clear has no
    // lists in the stream at all.
    if (!(cbp & (1 << b8))) continue;
    // Blocks are visited 8x8 by 8x8, not line by line across the macroblock. For b8 = 3 and b4 = 1
    // the block is column 3, row 2.
    for (int b4 = 0; b4 < 4; ++b4)
      bits += WriteLuma4x4Coefficients(2 * (b8 % 2) + b4 % 2, 2 * (b8 / 2) + b4 / 2, pass_on);
  }
  return bits;
}

namespace {

// The bits of an element's UVLC code.
int UvlcLength(UvlcMapping map, int value_a, int value_b) {
  int bit_len = 0, info = 0;
  map(value_a, value_b, &bit_len, &info);
  return bit_len;
}

// Visits the level/run pairs of the lists of the luma 4x4 block in the order
// they are written: visit(type, entry, level, run, coding, counter, pass),
// pass 0 or 1 of the double scan or -1 for the single scan. Returns the sum
// of what visit returns.
template <class Visit>
int VisitLuma4x4Lists(int block_x, int block_y, Visit&& visit) {
  const int(*lists)[2][2] = img->level_run[block_x][block_y];
  // The inter luma of SP pictures is coded with the single scan only.
  const bool sp_inter = img->pic_subtype == kSubtypeSP && !IsIntraMacroblock();
  if (luma_uses_double_scan() && !sp_inter) {
    const ElementCoding coding = LevelRunCoding(MapLevelRunDoubleScan, 0);
    int bits = 0;
    for (int pass = 0; pass < 2; ++pass) {
      const int first = pass * kDoubleScanPass1Entry;
      bits += WriteLevelRunList(lists, 1, first, first + 8, h26l::SE_LUM_DC_INTRA, h26l::SE_LUM_AC_INTRA, coding,
                                kLumaBits,
                                [&](int type, int k, int level, int run, const ElementCoding& c, int counter) {
                                  return visit(type, k, level, run, c, counter, pass);
                                });
    }
    return bits;
  }
  const bool intra = IsIntraMacroblock();
  const ElementCoding coding = LevelRunCoding(MapLevelRunSingleScan, intra ? 2 : 1);
  return WriteLevelRunList(lists, 0, 0, 16, intra ? h26l::SE_LUM_DC_INTRA : h26l::SE_LUM_DC_INTER,
                           intra ? h26l::SE_LUM_AC_INTRA : h26l::SE_LUM_AC_INTER, coding, kLumaBits,
                           [&](int type, int k, int level, int run, const ElementCoding& c, int counter) {
                             return visit(type, k, level, run, c, counter, -1);
                           });
}

}  // namespace

int WriteLuma4x4Coefficients(int block_x, int block_y, int) {
  return VisitLuma4x4Lists(
      block_x, block_y, [](int type, int k, int level, int run, const ElementCoding& c, int counter, int pass) {
        return pass < 0 ? WriteElement(type, level, run, c, counter, "Luma sng(%2d) level =%3d run =%2d", k, level, run)
                        : WriteElement(type, level, run, c, counter, "Luma dbl(%2d,%2d)  level=%3d Run=%2d", pass, k,
                                       level, run);
      });
}

int CountLuma4x4CoefficientBitsUVLC(int block_x, int block_y) {
  return VisitLuma4x4Lists(block_x, block_y, [](int, int, int level, int run, const ElementCoding& c, int, int) {
    return UvlcLength(c.uvlc, level, run);
  });
}

int CountIntraModePairBitsUVLC(int first, int second) { return UvlcLength(MapIntraModePair, first, second); }

int WriteIntra16x16Coefficients() {
  // The DC list sits in slot 1 of block (0, 0), so it does not collide with that block's AC list
  // in slot 0. Its pairs all carry the DC type, the first and the later ones alike.
  int bits = WriteLevelRunList(
      img->level_run[0][0], 1, 0, 16, h26l::SE_LUM_DC_INTRA, h26l::SE_LUM_DC_INTRA,
      LevelRunCoding(MapLevelRunSingleScan, 3), kLumaBits,
      [](int type, int k, int level, int run, const ElementCoding& c, int counter) {
        return WriteElement(type, level, run, c, counter, "DC luma 16x16 sng(%2d) level =%3d run =%2d", k, level, run);
      });
  // Without the flag the 16 AC lists are left out entirely, not written as empty lists.
  if (img->ac_flag != 1) return bits;
  const ElementCoding ac = LevelRunCoding(MapLevelRunSingleScan, 4);
  for (int b8 = 0; b8 < 4; ++b8)
    for (int b4 = 0; b4 < 4; ++b4) {
      const int bx = 2 * (b8 % 2) + b4 % 2, by = 2 * (b8 / 2) + b4 / 2;
      // The DC level has its own list, so 15 coefficients remain and entry 15 is the last possible
      // ending.
      bits += WriteLevelRunList(
          img->level_run[bx][by], 0, 0, 15, h26l::SE_LUM_AC_INTRA, h26l::SE_LUM_AC_INTRA, ac, kLumaBits,
          [](int type, int k, int level, int run, const ElementCoding& c, int counter) {
            return WriteElement(type, level, run, c, counter, "AC luma 16x16 sng(%2d) level =%3d run =%2d", k, level,
                                run);
          });
    }
  return bits;
}

int WriteChromaDCCoefficients(int) {
  // Values above 15 mean that chroma has coefficients. With cbp 23 the part above the luma bits is
  // 16: DC is written and AC is not.
  if (CurrentMacroblock().cbp <= 15) return 0;
  const bool intra = IsIntraMacroblock();
  const int type = intra ? h26l::SE_CHR_DC_INTRA : h26l::SE_CHR_DC_INTER;
  const ElementCoding coding = LevelRunCoding(MapLevelRunChromaDC, intra ? 6 : 5);
  int bits = 0;
  // The component is the slot of the list here: 0 for U, 1 for V. Each list has up to four levels
  // and an ending 0.
  for (int uv = 0; uv < 2; ++uv)
    bits += WriteLevelRunList(img->chroma_dc_level_run, uv, 0, 4, type, type, coding, kChromaBits,
                              [](int t, int k, int level, int run, const ElementCoding& c, int counter) {
                                return WriteElement(t, level, run, c, counter, "2x2 DC Chroma %2d: level =%3d run =%2d",
                                                    k, level, run);
                              });
  return bits;
}

int WriteChromaACCoefficients(int) {
  // AC lists follow only when the part above the luma bits is 32. With cbp 47 both DC and AC are
  // written.
  if ((CurrentMacroblock().cbp & ~15) != 32) return 0;
  const bool intra = IsIntraMacroblock();
  const int type = intra ? h26l::SE_CHR_AC_INTRA : h26l::SE_CHR_AC_INTER;
  const ElementCoding coding = LevelRunCoding(MapLevelRunSingleScan, intra ? 8 : 7);
  int bits = 0;
  // Chroma blocks share level_run with luma, in rows 4 and 5: U in columns 0 and 1, V in 2 and 3.
  // The upper right block of V is therefore [3][4].
  for (int uv = 0; uv < 2; ++uv)
    for (int cy = 0; cy < 2; ++cy)
      for (int cx = 0; cx < 2; ++cx)
        bits += WriteLevelRunList(img->level_run[2 * uv + cx][4 + cy], 0, 0, 15, type, type, coding, kChromaBits,
                                  [](int t, int k, int level, int run, const ElementCoding& c, int counter) {
                                    return WriteElement(t, level, run, c, counter, "AC Chroma %2d: level =%3d run =%2d",
                                                        k, level, run);
                                  });
  return bits;
}

}  // namespace enc
