// The rate-distortion decision: its multipliers and reference cost, the
// candidates and references a macroblock tries, the coding-state snapshot,
// the UVLC counting of the intra 4x4 decision and the decision's choices on
// pictures whose best mode is known.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/intra_mode_rank.h"
#include "common/intra_pred.h"
#include "encoder/buffers.h"
#include "encoder/cabac.h"
#include "encoder/coding_state.h"
#include "encoder/macroblock.h"
#include "encoder/mb_syntax.h"
#include "encoder/motion_search.h"
#include "encoder/picture.h"
#include "encoder/rdopt.h"
#include "encoder/scan_hooks.h"
#include "encoder/uvlc_writer.h"
#include "encoder_test_support.h"
#include "motion_test_support.h"

namespace enc {
extern int ScanChoiceTable[kScanTablePictures][kScanTableSlices];
}

using namespace enc;
using namespace enc_test;

namespace {

// A QCIF P picture (number 1) at macroblock 0 with RDOptimization 1 and all
// block types, its slice with `partitions` partitions coded with
// `symbol_mode`, the arithmetic coders started and the contexts
// initialised.
void SetUpRdSlice(int symbol_mode, int partitions, int pic_type = kPPicture, int subtype = kSubtypeOrdinary) {
  PictureSetup setup;
  setup.pic_type = pic_type;
  setup.b_frames = pic_type == kBPicture ? 1 : 0;
  setup.out_file_mode = partitions == 3 ? 1 : 0;
  setup.partition_mode = partitions == 3 ? 1 : 0;
  SetUpCodingPicture(setup);
  inp->SymbolMode = symbol_mode;
  inp->RDOptimization = 1;
  motion_test::EnableOnly({1, 2, 3, 4, 5, 6, 7});
  free_slice();
  alloc_slice();
  img->pic_subtype = subtype;
  img->pic_number = 1;
  init_slice();
  if (symbol_mode == 1) {
    reset_contexts_MotionInfo();
    reset_contexts_TextureInfo();
    for (int i = 0; i < img->currSlice->partition_count; ++i) {
      DataPartition& p = img->currSlice->partitions[i];
      cabac_start_encoding(&p.arith_state, p.bitstream);
    }
  }
  init_rdopt();
  BeginMacroblock();
}

// ---------------------------------------------------------------------------
// Multipliers, reference cost, candidates, references.

TEST(EncoderRdopt, MultipliersByQuantiserAndPictureType) {
  struct Case {
    int qp, pic_type, subtype, rd, loss;
    double mode, motion, intra4x4;
  };
  const double q16 = 28.8927, q28 = 452.2278;
  const Case cases[] = {
      {16, kPPicture, kSubtypeOrdinary, 1, 0, q16, std::sqrt(q16), q16},
      {28, kPPicture, kSubtypeOrdinary, 1, 0, q28, std::sqrt(q28), q28},
      {28, kIPicture, kSubtypeOrdinary, 1, 0, q28, std::sqrt(q28), q28},
      {28, kBPicture, kSubtypeOrdinary, 1, 0, 4 * q28, std::sqrt(4 * q28), 4 * q28},
      {16, kPPicture, kSubtypeSP, 1, 0, 4 * q16, std::sqrt(4 * q16), 4 * q16},
      {0, kIPicture, kSubtypeOrdinary, 1, 0, 25.0 / 34, std::sqrt(25.0 / 34), 25.0 / 34},
      // Against simulated decoders: no loss changes nothing; a loss rate
      // scales the mode and motion multipliers, never the intra 4x4 one.
      {16, kPPicture, kSubtypeOrdinary, 2, 0, q16, std::sqrt(q16), q16},
      {16, kPPicture, kSubtypeOrdinary, 2, 10, 0.9 * q16, std::sqrt(0.9 * q16), q16},
  };
  for (const Case& c : cases) {
    ResetEncoder();
    img->pic_type = c.pic_type;
    img->pic_subtype = c.subtype;
    inp->RDOptimization = c.rd;
    inp->LossRate = c.loss;
    const RDMultipliers m = RDMultipliersFor(c.qp);
    EXPECT_NEAR(m.mode, c.mode, 5e-4 * c.mode / q16) << c.qp << " " << c.pic_type << " " << c.rd;
    EXPECT_NEAR(m.motion, c.motion, 1e-4) << c.qp;
    EXPECT_NEAR(m.intra4x4, c.intra4x4, 5e-4 * c.intra4x4 / q16) << c.qp;
  }
}

TEST(EncoderRdoptDeathTest, QuantiserOutsideTheTableEndsTheRun) {
  ResetEncoder();
  EXPECT_EXIT(RDMultipliersFor(32), testing::ExitedWithCode(144), "quantiser 32 outside 0..31");
}

TEST(EncoderRdopt, ReferenceCostIsTheCodeLengthTimesTheMotionMultiplier) {
  // Code lengths 1, 3, 3, 5, 5, 5, 5, 7 of reference numbers 0..7.
  const int expected[] = {2, 7, 7, 12, 12, 12, 12, 17};
  for (int r = 0; r < 8; ++r) EXPECT_EQ(RDReferenceCost(r, 2.5), expected[r]) << r;
}

std::string Candidates() {
  const RDCandidates c = RDCandidateModes();
  std::string s;
  for (int m = 0; m < kRDModeCount; ++m) {
    if (!c.mode[m]) continue;
    if (!s.empty()) s += ' ';
    s += std::to_string(m);
  }
  return s;
}

TEST(EncoderRdopt, CandidatesByPictureTypeRowAndBlockTypes) {
  struct Case {
    const char* name;
    int pic_type, subtype, mb_row, intra_line, intra_line_prev;
    std::vector<int> types;  // enabled block types
    const char* modes;
  };
  const std::vector<int> all = {1, 2, 3, 4, 5, 6, 7};
  const Case cases[] = {
      {"I picture", kIPicture, kSubtypeOrdinary, 0, 0, 0, all, "17 18"},
      {"P picture", kPPicture, kSubtypeOrdinary, 0, 0, 0, all, "0 1 2 3 4 5 6 7 17 18"},
      {"P refresh row", kPPicture, kSubtypeOrdinary, 2, 2, 1, all, "17 18"},
      {"P row refreshed before", kPPicture, kSubtypeOrdinary, 2, 2, 2, all, "0 1 2 3 4 5 6 7 17 18"},
      {"P without 16x16", kPPicture, kSubtypeOrdinary, 0, 0, 0, {2, 5}, "2 5 17 18"},
      {"SP picture", kPPicture, kSubtypeSP, 0, 0, 0, all, "1 2 3 4 5 6 7 17 18"},
      {"B picture", kBPicture, kSubtypeOrdinary, 0, 0, 0, {1, 4}, "1 4 8 11 15 16 17 18"},
      {"B refresh row", kBPicture, kSubtypeOrdinary, 2, 2, 1, all,
       "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18"},
      {"B without block types", kBPicture, kSubtypeOrdinary, 0, 0, 0, {}, "17 18"},
  };
  for (const Case& c : cases) {
    ResetEncoder();
    motion_test::EnableOnly({});
    for (int t : c.types) inp->block_size[t][0] = inp->block_size[t][1] = 4;
    img->pic_type = c.pic_type;
    img->pic_subtype = c.subtype;
    img->mb_row = c.mb_row;
    img->intra_line = c.intra_line;
    img->intra_line_prev = c.intra_line_prev;
    EXPECT_EQ(Candidates(), c.modes) << c.name;
  }
}

TEST(EncoderRdopt, ReferencesSearched) {
  struct Case {
    int pic_number, refs, additional;
    std::vector<int> searched;
  };
  const Case cases[] = {
      {1, 5, 0, {0}},           // the first P picture: reference 0 only
      {3, 5, 0, {0, 1, 2}},     // as many as there are pictures before
      {9, 5, 0, {0, 1, 2, 3, 4}},
      {9, 1, 3, {0, 3}},        // below NumberRefereceFrames, or the additional one
      {3, 1, 3, {0}},
      {9, 2, -1, {0, 1}},
  };
  for (const Case& c : cases) {
    ResetEncoder();
    inp->NumberRefereceFrames = c.refs;
    inp->AdditionalReferenceFrame = c.additional;
    img->ref_slot_count = std::max(c.refs, c.additional + 1);
    img->pic_number = c.pic_number;
    std::vector<int> refs(static_cast<std::size_t>(img->ref_slot_count));
    refs.resize(static_cast<std::size_t>(RDSearchReferences(refs.data())));
    EXPECT_EQ(refs, c.searched) << c.pic_number << " " << c.refs << " " << c.additional;
  }
}

TEST(EncoderRdopt, BestReferenceIsTheFirstOfLeastTotal) {
  const int totals[] = {50, 40, 40, 60, 40};
  const int all[] = {0, 1, 2, 3, 4};
  const int some[] = {0, 3, 4};
  EXPECT_EQ(RDBestReference(totals, all, 5), 1);
  EXPECT_EQ(RDBestReference(totals, some, 3), 4);
  EXPECT_EQ(RDBestReference(totals, some, 2), 0);
}

// ---------------------------------------------------------------------------
// The coding-state snapshot.

// Everything the snapshot must bring back, as plain values.
struct LiveState {
  std::vector<BitstreamPosition> positions;
  std::vector<CoderRegisters> coders;
  std::vector<unsigned char> contexts;
  int se_count, bit_total;
  std::vector<int> counters_and_mvd;
  int intra_counter;
  bool operator==(const LiveState&) const = default;
};

template <class T>
void AppendBytes(std::vector<unsigned char>& out, const T& value) {
  const auto* p = reinterpret_cast<const unsigned char*>(&value);
  out.insert(out.end(), p, p + sizeof value);
}

LiveState Capture() {
  LiveState s;
  const Slice* slice = img->currSlice;
  for (int i = 0; i < slice->partition_count; ++i) {
    const DataPartition& p = slice->partitions[i];
    const Bitstream& b = *p.bitstream;
    s.positions.push_back(
        {b.byte_offset, b.free_bits, b.partial_byte, b.saved_byte_offset, b.saved_free_bits, b.saved_partial_byte});
    const CabacEncoderState& a = p.arith_state;
    s.coders.push_back({a.low, a.high, a.pending_byte, a.free_bits, a.outstanding_bits});
  }
  if (slice->motion_contexts) {
    AppendBytes(s.contexts, *slice->motion_contexts);
    AppendBytes(s.contexts, *slice->texture_contexts);
  }
  const MacroblockData& mb = CurrentMacroblock();
  s.se_count = mb.se_count;
  s.bit_total = mb.bit_total;
  s.counters_and_mvd.assign(mb.bit_counters, mb.bit_counters + 6);
  s.counters_and_mvd.insert(s.counters_and_mvd.end(), &mb.mvd[0][0][0][0], &mb.mvd[0][0][0][0] + 64);
  s.intra_counter = intra_mode_memory().counter;
  return s;
}

// Random level/run lists in the current block's single and double scan
// slots and in the chroma lists.
void RandomLevels(std::mt19937& rng) {
  auto list = [&](int (*entries)[2][2], int slot, int first, int room, int max_run) {
    int k = first;
    for (int left = room; left > 0 && rng() % 4 != 0;) {
      const int run = static_cast<int>(rng() % static_cast<unsigned>(std::min(left, max_run + 1)));
      const int level = static_cast<int>(rng() % 20 + 1) * (rng() % 2 ? 1 : -1);
      entries[k][0][slot] = level;
      entries[k][1][slot] = run;
      ++k;
      left -= run + 1;
    }
    entries[k][0][slot] = 0;
  };
  for (int x = 0; x < 4; ++x)
    for (int y = 0; y < 6; ++y) {
      list(img->level_run[x][y], 0, 0, y < 4 ? 16 : 15, 15);
      list(img->level_run[x][y], 1, 0, 8, 7);
      list(img->level_run[x][y], 1, h26l::kDoubleScanPass1Entry, 8, 7);
    }
  for (int uv = 0; uv < 2; ++uv) list(img->chroma_dc_level_run, uv, 0, 4, 3);
}

// Writes a random macroblock's worth of elements (type, modes, motion,
// pattern, coefficients) the way a trial does.
void WriteRandomElements(std::mt19937& rng) {
  MacroblockData& mb = CurrentMacroblock();
  WriteMbType(static_cast<int>(rng() % 30));
  for (int& rank : mb.intra_modes) rank = static_cast<int>(rng() % 6);
  WriteIntraModePairs();
  img->mb_type = static_cast<int>(rng() % 7 + 1);
  img->blk_w = inp->block_size[img->mb_type][0];
  img->blk_h = inp->block_size[img->mb_type][1];
  mb.ref_no = 0;
  for (int c = 0; c < 2; ++c)
    for (int j = 0; j < 4; ++j)
      for (int i = 0; i < 4; ++i)
        pic->block_mv[c][img->blk_row + j][img->blk_col + i + 4] = static_cast<int>(rng() % 200) - 100;
  img->imod = kInterP;
  WriteMotionInfoP();
  mb.cbp = static_cast<int>(rng() % 48);
  img->imod = rng() % 2 ? kIntra4x4 : kInterP;
  RandomLevels(rng);
  WriteCBP();
  WriteLumaCoefficients(0);
  WriteChromaDCCoefficients(0);
  WriteChromaACCoefficients(0);
}

// The bytes of all partitions, the arithmetic codes finished.
std::vector<std::vector<std::uint8_t>> FinishedBytes() {
  std::vector<std::vector<std::uint8_t>> out;
  const Slice* slice = img->currSlice;
  for (int i = 0; i < slice->partition_count; ++i) {
    DataPartition& p = slice->partitions[i];
    if (inp->SymbolMode == 1) cabac_finish_encoding(&p.arith_state);
    p.bitstream->flush_partial_byte();
    out.emplace_back(p.bitstream->buffer.begin(), p.bitstream->buffer.begin() + p.bitstream->byte_offset);
  }
  return out;
}

TEST(EncoderRdopt, SnapshotUndoesRandomTrialWritesWithoutTrace) {
  struct Case {
    int symbol_mode, partitions;
  };
  for (const Case& c : {Case{0, 1}, Case{0, 3}, Case{1, 1}, Case{1, 3}}) {
    for (unsigned seed = 1; seed <= 20; ++seed) {
      // The same real elements are written twice, once with a trial (saved,
      // written, restored) after the first of them, once without; the
      // partitions must end up alike.
      std::vector<std::vector<std::uint8_t>> bytes[2];
      for (int with_trial = 0; with_trial < 2; ++with_trial) {
        SetUpRdSlice(c.symbol_mode, c.partitions);
        std::mt19937 real(seed), trial(seed + 1000);
        WriteRandomElements(real);  // leaves partial bytes and adapted contexts
        if (with_trial) {
          ASSERT_EQ(coding_state()->encenv.empty(), c.symbol_mode == 0);
          const LiveState before = Capture();
          for (int n = 0; n <= static_cast<int>(seed % 3); ++n) {
            save_coding_state();
            WriteRandomElements(trial);
            restore_coding_state();
            EXPECT_TRUE(Capture() == before) << c.symbol_mode << " " << c.partitions << " seed " << seed;
          }
        }
        CurrentMacroblock().se_count = 0;  // the next macroblock's elements
        WriteRandomElements(real);
        bytes[with_trial] = FinishedBytes();
      }
      EXPECT_EQ(bytes[0], bytes[1]) << c.symbol_mode << " " << c.partitions << " seed " << seed;
    }
  }
  free_rdopt();
  EXPECT_EQ(coding_state(), nullptr);
  free_rdopt();  // a second release does nothing
  EXPECT_EQ(rd_data(), nullptr);
}

// Checked builds (debug and sanitizer builds) stop a trial that breaks one
// of the snapshot's rules.
TEST(EncoderRdoptDeathTest, CheckedBuildsStopTrialsThatBreakTheSnapshotRules) {
  if (!kCheckTrials) GTEST_SKIP() << "the checks are compiled in debug and sanitizer builds only";
  SetUpRdSlice(1, 1);
  save_coding_state();
  EXPECT_DEATH(save_coding_state(), "a snapshot was taken while another was open");
  EXPECT_DEATH(WriteDeltaQP(), "a trial wrote a delta quantiser");
  WriteIntraModePairs();
  WriteIntraModePairs();
  restore_coding_state();
  save_coding_state();
  ++intra_mode_memory().counter;  // as a trial that wrote one mode pair, not eight
  EXPECT_DEATH(restore_coding_state(), "a trial left the intra-mode memory out of step");
}

// ---------------------------------------------------------------------------
// The UVLC counts of the intra 4x4 decision.

TEST(EncoderRdopt, UvlcCountsEqualTheBitsTheWriterWrites) {
  struct Case {
    int imod, subtype, double_scan;
  };
  std::mt19937 rng(7);
  for (const Case& c : {Case{kIntra4x4, kSubtypeOrdinary, 0}, Case{kIntra4x4, kSubtypeOrdinary, 1},
                        Case{kInterP, kSubtypeOrdinary, 1}, Case{kInterP, kSubtypeSP, 1}}) {
    SetUpRdSlice(0, 1, kPPicture, c.subtype);
    img->pic_number = 0;
    ScanChoiceTable[0][0] = c.double_scan;
    img->imod = c.imod;
    for (int n = 0; n < 50; ++n) {
      RandomLevels(rng);
      const int bx = n % 4, by = (n / 4) % 4;
      const int counted = CountLuma4x4CoefficientBitsUVLC(bx, by);
      EXPECT_EQ(counted, WriteLuma4x4Coefficients(bx, by, 0)) << c.imod << " " << c.double_scan << " " << n;
    }
    ScanChoiceTable[0][0] = 0;
  }
  for (int first = 0; first < 6; ++first)
    for (int second = 0; second < 6; ++second) {
      int bits = 0, info = 0;
      MapIntraModePair(first, second, &bits, &info);
      EXPECT_EQ(CountIntraModePairBitsUVLC(first, second), bits) << first << " " << second;
    }
}

// ---------------------------------------------------------------------------
// The intra 4x4 candidate.

int RankOf(int mode, int up, int left) { return h26l::IntraModeRankTable[up + 1][left + 1][mode]; }

TEST(EncoderRdopt, Intra4x4DecisionCountsWithoutTouchingTheArithmeticCoder) {
  SetUpRdSlice(1, 1, kIPicture);
  const Array2D<byte> source = motion_test::SmoothPicture(176, 144);
  pic->orig_luma.copy_from(source);
  rd_data()->lambda_intra4x4 = RDMultipliersFor(28).intra4x4;
  img->imod = kIntra4x4;
  const ElementWriter writer = img->currSlice->partitions[0].write_element;
  const LiveState before = Capture();
  RD_Intra4x4_Macroblock();
  EXPECT_EQ(inp->SymbolMode, 1);
  EXPECT_EQ(img->currSlice->partitions[0].write_element, writer);
  EXPECT_TRUE(Capture() == before);

  const RDOptData& rd = *rd_data();
  const MacroblockData& mb = CurrentMacroblock();
  for (int b = 0; b < 16; ++b) {
    const int bx = b % 4, by = b / 4;
    // The first macroblock of the picture: edges only inside it.
    for (int m = 0; m < 6; ++m)
      EXPECT_EQ(rd.cost4x4[b][m] != -1.0, h26l::intra4x4_mode_admitted(m, by > 0, bx > 0)) << b << " " << m;
    // What the macroblock keeps is the chosen mode's: its map entry and its
    // reconstruction, whose distortion is the one the mode was chosen by.
    const int mode = rd.best_mode4x4[b];
    EXPECT_EQ(img->intra_mode_map[bx + 1][by + 1], mode) << b;
    int distortion = 0;
    for (int j = 0; j < 4; ++j)
      for (int i = 0; i < 4; ++i) {
        const int d = pic->orig_luma[4 * by + j][4 * bx + i] - pic->recon_luma[4 * by + j][4 * bx + i];
        distortion += d * d;
      }
    EXPECT_EQ(distortion, rd.distortion4x4[b][mode]) << b;
  }
  EXPECT_EQ(rd.best_mode4x4[0], 0);
  // The eight pairs hold the final ranks of both blocks of each pair.
  for (int b = 0; b < 16; ++b) {
    const int bx = b % 4, by = b / 4;
    const int rank = RankOf(rd.best_mode4x4[b], img->intra_mode_map[bx + 1][by], img->intra_mode_map[bx][by + 1]);
    EXPECT_EQ(mb.intra_modes[b], rank) << b;
  }
}

// ---------------------------------------------------------------------------
// The decision.

// A flat picture over the same flat reference: the P macroblock becomes the
// copy candidate; in SP pictures, which have no copy candidate, the 16x16
// candidate at the zero vector of reference 0 without coefficients, which
// is written as type 0 all the same. An equal J never replaces the best.
TEST(EncoderRdopt, FlatPictureOverItsReferenceBecomesTypeZero) {
  struct Case {
    int subtype, best_mode;
  };
  for (const Case& c : {Case{kSubtypeOrdinary, kRDCopy}, Case{kSubtypeSP, 1}}) {
    SetUpRdSlice(0, 1, kPPicture, c.subtype);
    img->qp_sp = 27;
    inp->SearchRange = 4;
    InitializeFastFullIntegerSearch(inp->SearchRange);
    const Array2D<byte> flat = motion_test::UniformPicture(176, 144, 100);
    pic->recon_chroma[0].fill(100);
    pic->recon_chroma[1].fill(100);
    motion_test::StoreReference(0, flat);
    pic->orig_luma.fill(100);
    pic->orig_chroma[0].fill(100);
    pic->orig_chroma[1].fill(100);
    pic->recon_luma.fill(0);
    BeginMacroblock();
    RD_Macroblock_Mode_Decision();

    const RDOptData& rd = *rd_data();
    const MacroblockData& mb = CurrentMacroblock();
    EXPECT_EQ(rd.best_mode, c.best_mode) << c.subtype;
    EXPECT_EQ(img->mb_type, 0) << c.subtype;
    EXPECT_EQ(mb.mb_type, 0);
    EXPECT_EQ(mb.cbp, 0);
    EXPECT_EQ(mb.ref_no, 0);
    EXPECT_EQ(img->imod, kInterP);
    if (c.subtype == kSubtypeOrdinary) {  // SP pictures requantise the prediction
      EXPECT_EQ(pic->recon_luma[15][15], 100);
      EXPECT_EQ(pic->recon_chroma[1][7][7], 100);
    }

    const double best = rd.best_cost;
    const int se_count = mb.se_count;
    RDModeCost again{};
    EXPECT_EQ(RD_Macroblock_Mode_Cost(&again, c.best_mode, 0, c.best_mode, 0), 0) << c.subtype;
    EXPECT_EQ(again.cost, best);
    EXPECT_EQ(rd.best_mode, c.best_mode);
    EXPECT_EQ(mb.se_count, se_count);
  }
}

// A B macroblock whose intra coding is exact while every prediction from
// the (black) references is far off: intra wins, and the direct vectors the
// direct candidate computed from the co-located block do not stay behind.
TEST(EncoderRdopt, IntraWinningInABPictureLeavesNoDirectVectors) {
  SetUpRdSlice(0, 1, kBPicture);
  inp->SearchRange = 4;
  InitializeFastFullIntegerSearch(inp->SearchRange);
  pic->orig_luma.fill(128);
  pic->orig_chroma[0].fill(128);
  pic->orig_chroma[1].fill(128);
  img->tr = 1;
  seq->prev_p_tr = 2;
  refpic->last_P_no[0] = 0;
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i) {
      pic->ref_index_map[j][i] = 0;
      pic->block_mv[0][j][i + 4] = pic->block_mv[1][j][i + 4] = 8;
    }
  BeginMacroblock();
  RD_Macroblock_Mode_Decision();
  EXPECT_TRUE(img->imod == kIntra16x16 || img->imod == kIntra4x4) << img->imod;
  for (const Array3D<int>* mv : {&pic->direct_fwd_mv, &pic->direct_bwd_mv, &pic->fwd_mv, &pic->bwd_mv})
    for (int c = 0; c < 2; ++c)
      for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) EXPECT_EQ((*mv)[c][j][i + 4], 0) << c << " " << j << " " << i;
}

}  // namespace
