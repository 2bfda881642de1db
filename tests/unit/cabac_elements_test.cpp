// The CABAC elements: the bins and contexts of the binarisations where they
// are fixed, the context selections from the neighbours, and random values
// of every element kind, in random neighbourhoods, through the encoder's
// writers and back through the decoder's readers (the B-picture ones
// included).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "common/cabac_binarisation.h"
#include "decoder/cabac.h"
#include "decoder/config.h"
#include "decoder/macroblock.h"
#include "encoder/cabac.h"
#include "encoder_test_support.h"

namespace {

using h26l::BinContext;

struct CodedBin {
  int bin;
  const BinContext* ctx;
  bool operator==(const CodedBin&) const = default;
};

// Records the bins the binarisation codes, as the encoder's coder would.
struct RecordingBins {
  std::vector<CodedBin> bins;
  int bin(int b, BinContext& ctx) {
    bins.push_back({b != 0 ? 1 : 0, &ctx});
    return b != 0 ? 1 : 0;
  }
  void run_too_long() {}
};

// Hands the binarisation the given bins, as the decoder's coder would.
struct ReplayBins {
  std::vector<int> given;
  std::size_t next = 0;
  bool too_long = false;
  int bin(int, BinContext&) { return next < given.size() ? given[next++] : 0; }
  void run_too_long() { too_long = true; }
};

TEST(CabacElements, MacroblockTypeBinsAndContexts) {
  h26l::MotionContextSet set;
  BinContext* p = set.mb_type_contexts[1];
  BinContext* i = set.mb_type_contexts[0];
  struct Case {
    h26l::MbTypeKind kind;
    int value, a;
    std::vector<CodedBin> bins;
  };
  const Case cases[] = {
      {h26l::MbTypeKind::kInter, 0, 2, {{0, &p[2]}}},
      // 1: prefix 1 (context a), 0 (context 4), suffix: the low bit of w = 2.
      {h26l::MbTypeKind::kInter, 1, 1, {{1, &p[1]}, {0, &p[4]}, {0, &p[6]}}},
      // 9, the escape with the intra 16x16 type 0.
      {h26l::MbTypeKind::kInter,
       9,
       0,
       {{1, &p[0]}, {1, &p[4]}, {1, &p[5]}, {1, &p[6]}, {0, &p[6]}, {0, &p[7]}, {0, &p[8]}, {0, &p[9]}, {0, &p[9]}}},
      // 32: the escape with type 23 (12 + 4 x 2 + 3).
      {h26l::MbTypeKind::kInter,
       32,
       0,
       {{1, &p[0]}, {1, &p[4]}, {1, &p[5]}, {1, &p[6]}, {0, &p[6]}, {1, &p[7]}, {1, &p[8]}, {1, &p[8]}, {1, &p[9]},
        {1, &p[9]}}},
      // B 16 (intra 4x4): the longest prefix, then two suffix bits of w = 17.
      {h26l::MbTypeKind::kB, 16, 1, {{1, &p[1]}, {1, &p[4]}, {1, &p[5]}, {1, &p[5]}, {0, &p[6]}, {1, &p[6]}}},
      // B 3: prefix 1, 1, 0 (contexts a, 4, 5), w = 4 has the suffix 00.
      {h26l::MbTypeKind::kB, 3, 0, {{1, &p[0]}, {1, &p[4]}, {0, &p[5]}, {0, &p[6]}, {0, &p[6]}}},
      {h26l::MbTypeKind::kIntra, 0, 1, {{0, &i[1]}}},
      // I 14: type 13 of intra 16x16, 12 + 4 x 0 + 1.
      {h26l::MbTypeKind::kIntra, 14, 2, {{1, &i[2]}, {1, &i[4]}, {0, &i[5]}, {0, &i[7]}, {1, &i[8]}}},
      // I 9: 4 x 2, chroma bins 1, 1 on contexts 5 and 6.
      {h26l::MbTypeKind::kIntra, 9, 0, {{1, &i[0]}, {0, &i[4]}, {1, &i[5]}, {1, &i[6]}, {0, &i[7]}, {0, &i[8]}}},
  };
  for (const Case& c : cases) {
    RecordingBins coder;
    EXPECT_EQ(h26l::mb_type_bins(coder, set, c.kind, c.value, c.a), c.value);
    EXPECT_EQ(coder.bins, c.bins) << "value " << c.value;
    ReplayBins replay;
    for (const CodedBin& b : c.bins) replay.given.push_back(b.bin);
    EXPECT_EQ(h26l::mb_type_bins(replay, set, c.kind, 0, c.a), c.value) << "value " << c.value;
  }
  // A P suffix beyond the escape carries no type.
  ReplayBins beyond{{1, 1, 1, 1, 1}};
  EXPECT_EQ(h26l::mb_type_bins(beyond, set, h26l::MbTypeKind::kInter, 0, 0), -1);
}

TEST(CabacElements, LevelsRunsAndIntraModesCodeOnlyTheBinsTheyNeed) {
  h26l::TextureContextSet set;
  {
    RecordingBins coder;  // a level of 0 ends the list: one bin, no sign, no run
    h26l::level_run_bins(coder, set, 0, 5, h26l::kCoeffLumaInter);
    EXPECT_EQ(coder.bins, (std::vector<CodedBin>{{0, &set.level_context[1][0]}}));
  }
  {
    RecordingBins coder;  // chroma DC run 3 is the longest: no 0-bin
    h26l::level_run_bins(coder, set, -1, 3, h26l::kCoeffChromaDCInter);
    BinContext* l = set.level_context[5];
    BinContext* r = set.run_context[5];
    EXPECT_EQ(coder.bins, (std::vector<CodedBin>{{1, &l[0]}, {0, &l[1]}, {1, &l[3]}, {1, &r[0]}, {1, &r[1]}, {1, &r[1]}}));
  }
  {
    RecordingBins coder;  // level 4 of the double scan: contexts by position up to 2
    h26l::level_run_bins(coder, set, 4, 7, h26l::kCoeffLumaDoubleScan);
    BinContext* l = set.level_context[0];
    ASSERT_EQ(coder.bins.size(), 5u + 1u + 7u);
    EXPECT_EQ((std::vector<CodedBin>(coder.bins.begin(), coder.bins.begin() + 6)),
              (std::vector<CodedBin>{{1, &l[0]}, {1, &l[1]}, {1, &l[2]}, {1, &l[2]}, {0, &l[2]}, {0, &l[3]}}));
  }
  {
    RecordingBins coder;
    h26l::IntraModeMemory memory;
    h26l::intra_modes_bins(coder, set, memory, 0, 0);  // ranks (0, 0): two single 0-bins
    EXPECT_EQ(coder.bins, (std::vector<CodedBin>{{0, &set.ipr_contexts[0][0]}, {0, &set.ipr_contexts[0][0]}}));
    coder.bins.clear();
    // The second element of the pair chain starts from the rank coded last;
    // the third starts again from 0.
    h26l::intra_modes_bins(coder, set, memory, 5, 2);
    EXPECT_EQ(coder.bins.front(), (CodedBin{1, &set.ipr_contexts[0][0]}));
    EXPECT_EQ(coder.bins.size(), 5u + 3u);  // 5: five 1-bins, no 0-bin; 2: 1, 1, 0
    EXPECT_EQ(coder.bins[5], (CodedBin{1, &set.ipr_contexts[5][0]}));
    coder.bins.clear();
    h26l::intra_modes_bins(coder, set, memory, 1, 0);
    EXPECT_EQ(coder.bins.front(), (CodedBin{1, &set.ipr_contexts[0][0]}));
    EXPECT_EQ(memory.counter, 3);
    EXPECT_EQ(memory.previous, 0);
  }
}

TEST(CabacElements, DeltaQuantiserCodeNumbersAlternateInSign) {
  h26l::MotionContextSet set;
  const int want[] = {0, 1, -1, 2, -2, 3, -3};
  for (int n = 0; n < 7; ++n) {
    ReplayBins bins;  // code number n: 0, or 1 and a unary n - 1
    if (n > 0) {
      bins.given.push_back(1);
      for (int j = 1; j < n; ++j) bins.given.push_back(1);
    }
    bins.given.push_back(0);
    EXPECT_EQ(h26l::delta_qp_bins(bins, set, 0, 0), want[n]) << n;
    RecordingBins coder;
    h26l::delta_qp_bins(coder, set, want[n], 1);
    EXPECT_EQ(coder.bins.size(), static_cast<std::size_t>(n == 0 ? 1 : n + 1)) << n;
    EXPECT_EQ(coder.bins.front().ctx, &set.delta_qp_contexts[1]);
  }
}

TEST(CabacElements, UnaryStringsStopAtTheirLongestRun) {
  h26l::MotionContextSet set;
  ReplayBins ones;
  ones.given.assign(static_cast<std::size_t>(h26l::kMaxBinRun) + 10, 1);
  EXPECT_EQ(h26l::ref_no_bins(ones, set, 0, 0), 1 + h26l::kMaxBinRun);
  EXPECT_TRUE(ones.too_long);
  EXPECT_EQ(ones.next, static_cast<std::size_t>(h26l::kMaxBinRun) + 1);
}

// Context selection from the neighbours, the same code in both programs;
// here the rules themselves on the encoder's records.
TEST(CabacElements, ContextsFollowTheNeighbours) {
  enc::MacroblockData up{}, left{}, mb{};
  auto link = [&](bool with_up, bool with_left) {
    mb.neighbours[0][1] = with_up ? &up : nullptr;
    mb.neighbours[1][0] = with_left ? &left : nullptr;
  };
  up.mb_type = 3;
  left.mb_type = 0;
  link(true, true);
  EXPECT_EQ(h26l::mb_type_context(mb), 1);
  left.mb_type = 8;
  EXPECT_EQ(h26l::mb_type_context(mb), 2);
  link(false, true);
  EXPECT_EQ(h26l::mb_type_context(mb), 1);

  up.ref_no = 2;
  left.ref_no = 1;
  link(true, true);
  EXPECT_EQ(h26l::ref_no_context(mb), 3);
  link(true, false);
  EXPECT_EQ(h26l::ref_no_context(mb), 2);
  left.delta_qp = -1;
  EXPECT_EQ(h26l::delta_qp_context(mb), 0);
  link(false, true);
  EXPECT_EQ(h26l::delta_qp_context(mb), 1);

  // Vector differences: the 8x16 right block (column 2) of component y takes
  // its left value inside the macroblock, its upper one from the upper
  // macroblock's bottom row.
  struct MvdCase {
    int inside_left, upper_row, context;
  };
  link(true, true);
  for (const MvdCase& c : {MvdCase{1, -1, 5}, MvdCase{2, 1, 7}, MvdCase{-30, 2, 7}, MvdCase{30, -3, 8}}) {
    mb.mvd[0][0][0][1] = c.inside_left;
    up.mvd[0][3][2][1] = c.upper_row;
    EXPECT_EQ(h26l::mvd_context(mb, 0, 0, 2, 2, 4, 1), c.context) << c.inside_left << " " << c.upper_row;
  }
  link(false, true);
  mb.mvd[0][0][0][1] = 2;
  EXPECT_EQ(h26l::mvd_context(mb, 0, 0, 2, 2, 4, 1), 5);  // the missing upper macroblock counts 0
  // The 16x8 lower block (row 2): upper inside, left from the left
  // macroblock's right column; direction 1 reads the backward differences.
  mb.mvd[1][0][0][0] = 20;
  left.mvd[1][2][3][0] = 13;
  EXPECT_EQ(h26l::mvd_context(mb, 1, 2, 0, 4, 2, 0), 3);
  EXPECT_EQ(h26l::mvd_context(mb, 0, 2, 0, 4, 2, 0), 0);

  // Coded block pattern: the luma context of block b counts 2 when the
  // block above has no coefficients and 1 when the block to the left has
  // none; an unavailable neighbour counts 0.
  h26l::TextureContextSet texture;
  BinContext(&luma)[4] = texture.cbp_contexts[1][0];
  RecordingBins coder;
  // Luma blocks 1 and 2 and chroma AC (38), under an upper pattern with its
  // block 2 coded and chroma DC (20), without a left neighbour.
  h26l::cbp_bins(coder, texture.cbp_contexts[1], 38, 20, -1);
  EXPECT_EQ(coder.bins, (std::vector<CodedBin>{{0, &luma[0]},  // above coded, no left
                                               {1, &luma[3]},  // above empty, block 0 empty
                                               {1, &luma[2]},  // block 0 empty, no left
                                               {0, &luma[0]},  // blocks 1 and 2 coded
                                               {1, &texture.cbp_contexts[1][1][2]},   // chroma above
                                               {1, &texture.cbp_contexts[1][2][0]}}));  // no AC above
}

// ---- Writers and readers ----

// The macroblock neighbourhood of one element, set up alike in the encoder's
// and the decoder's records.
struct Scene {
  bool up_available = false, left_available = false;
  int mb_type[3] = {};  // upper, left, current
  int ref_no[2] = {};
  int delta_qp[2] = {};
  int cbp[2] = {};
  int mvd[3][2][4][4][2] = {};
  int pic_kind = 0;  // 0 I, 1 P, 2 B
  int mvd_blk_row = 0, mvd_blk_col = 0;
  int fwd_blk_w = 16, fwd_blk_h = 16, bwd_blk_w = 16, bwd_blk_h = 16;
};

template <class Mb>
void apply_scene(const Scene& s, Mb* records) {
  for (int i = 0; i < 3; ++i) {
    records[i].mb_type = s.mb_type[i];
    std::memcpy(records[i].mvd, s.mvd[i], sizeof s.mvd[i]);
    for (auto& row : records[i].neighbours)
      for (auto*& n : row) n = nullptr;
  }
  for (int i = 0; i < 2; ++i) {
    records[i].ref_no = s.ref_no[i];
    records[i].delta_qp = s.delta_qp[i];
    records[i].cbp = s.cbp[i];
  }
  records[2].neighbours[0][1] = s.up_available ? &records[0] : nullptr;
  records[2].neighbours[1][0] = s.left_available ? &records[1] : nullptr;
  records[2].neighbours[1][1] = &records[2];
}

// The image fields the writers and readers read, named alike in both
// programs' records.
template <class Image>
void apply_positions(const Scene& s, Image& img) {
  img.mb_type = s.mb_type[2];
  img.mvd_blk_row = s.mvd_blk_row;
  img.mvd_blk_col = s.mvd_blk_col;
  img.fwd_blk_w = s.fwd_blk_w;
  img.fwd_blk_h = s.fwd_blk_h;
  img.bwd_blk_w = s.bwd_blk_w;
  img.bwd_blk_h = s.bwd_blk_h;
}

enum Kind { kMbType, kIntraModes, kRefNo, kMvd, kBMvd, kBSize, kDeltaQp, kCbp, kLevelRun, kKinds };

struct Element {
  Kind kind;
  Scene scene;
  int se_type, value_a, value_b, ctx;
  int bits = 0;      // as the encoder charged it
  int ctx_out = 0;   // as the encoder's writer left it
};

constexpr int kBlockPixels[8][2] = {{0, 0}, {16, 16}, {16, 8}, {8, 16}, {8, 8}, {8, 4}, {4, 8}, {4, 4}};

class CabacWritersAndReaders : public testing::Test {
 protected:
  void SetUp() override {
    enc_test::ResetEncoder();
    dec::reset_decoder_state();
    enc_slice_.motion_contexts = enc::create_contexts_MotionInfo();
    enc_slice_.texture_contexts = enc::create_contexts_TextureInfo();
    enc::img->currSlice = &enc_slice_;
    enc::img->mb_data.resize(3);
    enc::img->current_mb_nr = 2;
    enc::img->width = 176;
    enc::img->height = 144;
    enc::img->qp = 28;
    for (int t = 0; t < 8; ++t) {
      enc::inp->block_size[t][0] = kBlockPixels[t][0];
      enc::inp->block_size[t][1] = kBlockPixels[t][1];
    }
    enc::reset_contexts_MotionInfo();
    enc::reset_contexts_TextureInfo();

    dec_img_.currSlice = std::make_unique<dec::Slice>();
    dec_img_.currSlice->motion_contexts.reset(dec::create_contexts_MotionInfo());
    dec_img_.currSlice->texture_contexts.reset(dec::create_contexts_TextureInfo());
    dec_img_.mb_data.resize(3);
    dec_img_.current_mb_nr = 2;
    dec_img_.width = 176;
    dec_img_.height = 144;
    dec_img_.qp = 28;
    dec::reset_contexts_MotionInfo(&dec_img_, dec_img_.currSlice->motion_contexts.get());
    dec::reset_contexts_TextureInfo(&dec_img_, dec_img_.currSlice->texture_contexts.get());
  }
  void TearDown() override {
    enc::free_contexts_MotionInfo(enc_slice_.motion_contexts);
    enc::free_contexts_TextureInfo(enc_slice_.texture_contexts);
    enc_test::ResetEncoder();
    dec::reset_decoder_state();
  }

  static enc::CabacWriter writer(Kind k) {
    static constexpr enc::CabacWriter kWriters[kKinds] = {
        enc::write_mb_type_CABAC,        enc::write_intra_modes_CABAC, enc::write_ref_no_CABAC,
        enc::write_mvd_CABAC,            enc::write_bframe_mvd_CABAC,  enc::write_bframe_blk_size_CABAC,
        enc::write_delta_qp_CABAC,       enc::write_cbp_CABAC,         enc::write_level_run_CABAC};
    return kWriters[k];
  }
  using Reader = void (*)(dec::SyntaxElement*, dec::InputSettings*, dec::ImageState*, dec::CabacDecoderState*);
  static Reader reader(Kind k) {
    static constexpr Reader kReaders[kKinds] = {
        dec::read_mb_type_CABAC,        dec::read_intra_modes_CABAC, dec::read_ref_no_CABAC,
        dec::read_mvd_CABAC,            dec::read_bframe_mvd_CABAC,  dec::read_bframe_blk_size_CABAC,
        dec::read_delta_qp_CABAC,       dec::read_cbp_CABAC,         dec::read_level_run_CABAC};
    return kReaders[k];
  }

  void set_encoder_scene(const Scene& s) {
    apply_scene(s, enc::img->mb_data.data());
    enc::img->pic_type = s.pic_kind;
    apply_positions(s, *enc::img);
  }
  void set_decoder_scene(const Scene& s, std::mt19937& rng) {
    apply_scene(s, dec_img_.mb_data.data());
    // Single and multiple-reference codes alike; SP pictures read as P.
    static constexpr dec::PictureType kP[] = {dec::kPicP, dec::kPicPMulti, dec::kPicSP, dec::kPicSPMulti};
    static constexpr dec::PictureType kB[] = {dec::kPicB, dec::kPicBMulti};
    dec_img_.pic_type = s.pic_kind == 0 ? dec::kPicI : s.pic_kind == 1 ? kP[rng() % 4] : kB[rng() % 2];
    apply_positions(s, dec_img_);
  }

  enc::Slice enc_slice_;
  dec::ImageState dec_img_;
  dec::InputSettings dec_inp_;
};

int small_or_large(std::mt19937& rng, int small, int large) {
  return static_cast<int>(rng() % 4 == 0 ? rng() % static_cast<unsigned>(large + 1) : rng() % static_cast<unsigned>(small + 1));
}

int signed_value(std::mt19937& rng, int small, int large) {
  const int m = small_or_large(rng, small, large);
  return rng() % 2 ? -m : m;
}

// A random element of kind k in a random neighbourhood.
Element random_element(std::mt19937& rng, Kind k) {
  Element e{};
  e.kind = k;
  Scene& s = e.scene;
  s.up_available = rng() % 3 != 0;
  s.left_available = rng() % 3 != 0;
  s.pic_kind = static_cast<int>(rng() % 3);
  for (int i = 0; i < 2; ++i) {
    s.mb_type[i] = rng() % 3 == 0 ? 0 : static_cast<int>(rng() % 33);
    s.ref_no[i] = rng() % 2 ? 0 : static_cast<int>(rng() % 5);
    s.delta_qp[i] = rng() % 2 ? 0 : signed_value(rng, 3, 3);
    s.cbp[i] = static_cast<int>(rng() % 48);
  }
  for (auto& per_mb : s.mvd)
    for (auto& dir : per_mb)
      for (auto& row : dir)
        for (auto& block : row)
          for (int& c : block) c = signed_value(rng, 3, 40);
  switch (k) {
    case kMbType: {
      static constexpr int kMax[3] = {24, 32, 40};
      e.value_a = static_cast<int>(rng() % (kMax[s.pic_kind] + 1));
      break;
    }
    case kIntraModes:
      e.value_a = static_cast<int>(rng() % 6);
      e.value_b = static_cast<int>(rng() % 6);
      break;
    case kRefNo:
      e.value_a = small_or_large(rng, 2, 15);
      break;
    case kMvd: {
      s.pic_kind = 1;
      const int t = 1 + static_cast<int>(rng() % 7);
      s.mb_type[2] = t;
      const int w4 = kBlockPixels[t][0] / 4, h4 = kBlockPixels[t][1] / 4;
      s.mvd_blk_col = w4 * static_cast<int>(rng() % static_cast<unsigned>(4 / w4));
      s.mvd_blk_row = h4 * static_cast<int>(rng() % static_cast<unsigned>(4 / h4));
      e.value_a = signed_value(rng, 8, 700);
      e.value_b = static_cast<int>(rng() % 2);
      break;
    }
    case kBMvd: {
      s.pic_kind = 2;
      const int tf = 1 + static_cast<int>(rng() % 7), tb = 1 + static_cast<int>(rng() % 7);
      s.fwd_blk_w = kBlockPixels[tf][0];
      s.fwd_blk_h = kBlockPixels[tf][1];
      s.bwd_blk_w = kBlockPixels[tb][0];
      s.bwd_blk_h = kBlockPixels[tb][1];
      const int direction = static_cast<int>(rng() % 2);
      const int w4 = (direction ? s.bwd_blk_w : s.fwd_blk_w) / 4, h4 = (direction ? s.bwd_blk_h : s.fwd_blk_h) / 4;
      s.mvd_blk_col = w4 * static_cast<int>(rng() % static_cast<unsigned>(4 / w4));
      s.mvd_blk_row = h4 * static_cast<int>(rng() % static_cast<unsigned>(4 / h4));
      e.value_a = signed_value(rng, 8, 700);
      e.value_b = direction + 2 * static_cast<int>(rng() % 2);
      break;
    }
    case kBSize:
      e.value_a = static_cast<int>(rng() % 7);
      break;
    case kDeltaQp:
      e.value_a = signed_value(rng, 2, 31);
      break;
    case kCbp:
      e.se_type = rng() % 2 ? h26l::SE_CBP_INTRA : h26l::SE_CBP_INTER;
      e.value_a = static_cast<int>(rng() % 48);
      break;
    case kLevelRun: {
      e.ctx = static_cast<int>(rng() % h26l::kCoeffCategories);
      e.value_a = rng() % 5 == 0 ? 0 : signed_value(rng, 3, 3000);
      const int max_run = e.ctx == h26l::kCoeffLumaDoubleScan ? 7
                          : (e.ctx == h26l::kCoeffChromaDCInter || e.ctx == h26l::kCoeffChromaDCIntra) ? 3
                                                                                                       : 15;
      e.value_b = e.value_a == 0 ? 0 : static_cast<int>(rng() % static_cast<unsigned>(max_run + 1));
      break;
    }
    case kKinds:
      break;
  }
  return e;
}

TEST_F(CabacWritersAndReaders, RandomValuesOfEveryKindComeBackUnchanged) {
  std::mt19937 rng(11);
  std::mt19937 picture_rng(5);
  for (int trial = 0; trial < 40; ++trial) {
    std::vector<Element> elements;
    const int count = 1 + static_cast<int>(rng() % 400);
    for (int n = 0; n < count; ++n) elements.push_back(random_element(rng, static_cast<Kind>(rng() % kKinds)));

    enc::Bitstream enc_stream;
    enc_stream.buffer.assign(16, 0);
    enc::DataPartition enc_partition;
    enc_partition.bitstream = &enc_stream;
    enc::cabac_start_encoding(&enc_partition.arith_state, &enc_stream);
    for (Element& e : elements) {
      set_encoder_scene(e.scene);
      enc::SyntaxElement se;
      se.se_type = e.se_type;
      se.value_a = e.value_a;
      se.value_b = e.value_b;
      se.ctx = e.ctx;
      se.cabac_write = writer(e.kind);
      e.bits = enc::write_element_CABAC(&se, &enc_partition);
      e.ctx_out = se.ctx;
    }
    enc::cabac_finish_encoding(&enc_partition.arith_state);

    dec::DataPartition dec_partition;
    dec_partition.bitstream = std::make_unique<dec::Bitstream>();
    dec_partition.bitstream->buffer.assign(enc_stream.buffer.begin(), enc_stream.buffer.begin() + enc_stream.byte_offset);
    dec_partition.bitstream->byte_length = enc_stream.byte_offset;
    dec::cabac_start_decoding(&dec_partition.arith_state, dec_partition.bitstream->buffer.data(), 0,
                              dec_partition.bitstream.get());
    for (std::size_t n = 0; n < elements.size(); ++n) {
      const Element& e = elements[n];
      set_decoder_scene(e.scene, picture_rng);
      dec::SyntaxElement se;
      se.se_type = e.se_type;
      se.value_b = e.kind == kMvd || e.kind == kBMvd ? e.value_b : 0;
      se.ctx = e.ctx;
      se.cabac_read = reader(e.kind);
      const int bits = dec::read_element_CABAC(&se, &dec_img_, &dec_inp_, &dec_partition);
      const bool two_values = e.kind == kIntraModes || e.kind == kLevelRun;
      ASSERT_EQ(se.value_a, e.value_a) << "trial " << trial << " element " << n << " kind " << e.kind;
      if (two_values) {
        ASSERT_EQ(se.value_b, e.value_b) << "trial " << trial << " element " << n << " kind " << e.kind;
      }
      ASSERT_EQ(se.ctx, e.ctx_out) << "trial " << trial << " element " << n << " kind " << e.kind;
      ASSERT_EQ(bits, e.bits) << "trial " << trial << " element " << n << " kind " << e.kind;
    }
    EXPECT_FALSE(dec_partition.arith_state.damaged) << "trial " << trial;
  }
}

// One trace line per element read, numbered by the elements of the run.
TEST_F(CabacWritersAndReaders, EveryElementReadWritesItsTraceLine) {
  struct Line {
    Kind kind;
    int value_a, value_b, ctx;
    const char* label;
    const char* want;  // the line, with %s for the counts of the reference line
  };
  const Line lines[] = {
      {kMbType, 5, 0, 0, "MB Type", "@0MB Type\t\t\t  5\n"},
      {kIntraModes, 3, 1, 0, "Intra mode ", "@1Intra mode \t\t\t  3\n"},
      {kRefNo, 2, 0, 0, "Reference frame no ", "@2Reference frame no \t\t\t  2 c: %s \n"},
      {kMvd, -7, 1, 0, " MVD", "@3 MVD\t\t\t -7\n"},
      {kBMvd, 12, 3, 0, " MVD(1) ", "@4       MVD(1) \t\t\t 12 \n"},
      {kBSize, 4, 0, 0, "B_bidiret_fw_blk", "@5B_bidiret_fw_blk\t\t\t  4\n"},
      {kDeltaQp, -2, 0, 0, " Delta quant ", "@6 Delta quant \t\t\t-2\n"},
      {kCbp, 47, 0, 0, " CBP ", "@7       CBP \t\t\t 47\n"},
      {kLevelRun, -1234, 3, h26l::kCoeffLumaInter, " Luma sng ", "@8 Luma sng \t\t\t-1234 \n"},
  };
  Scene scene;
  scene.mb_type[2] = 1;
  enc::Bitstream stream;
  enc::DataPartition partition;
  partition.bitstream = &stream;
  enc::cabac_start_encoding(&partition.arith_state, &stream);
  for (const Line& l : lines) {
    scene.pic_kind = l.kind == kBMvd ? 2 : 1;
    set_encoder_scene(scene);
    enc::SyntaxElement se;
    se.value_a = l.value_a;
    se.value_b = l.value_b;
    se.ctx = l.ctx;
    se.cabac_write = writer(l.kind);
    enc::write_element_CABAC(&se, &partition);
  }
  enc::cabac_finish_encoding(&partition.arith_state);

  dec::Bitstream code;
  code.buffer.assign(stream.buffer.begin(), stream.buffer.begin() + stream.byte_offset);
  code.byte_length = stream.byte_offset;
  dec::CabacDecoderState state;
  dec::cabac_start_decoding(&state, code.buffer.data(), 0, &code);
  dec::files.trace_fp.reset(std::tmpfile());
  std::string want;
  std::mt19937 unused;
  for (const Line& l : lines) {
    scene.pic_kind = l.kind == kBMvd ? 2 : 1;
    set_decoder_scene(scene, unused);
    dec::SyntaxElement se;
    se.value_b = l.kind == kMvd || l.kind == kBMvd ? l.value_b : 0;
    se.ctx = l.ctx;
    std::snprintf(se.trace, sizeof se.trace, "%s", l.label);
    reader(l.kind)(&se, &dec_inp_, &dec_img_, &state);
    char line[200];
    const h26l::BinContext& shown = dec_img_.currSlice->motion_contexts->ref_no_contexts[4];
    const std::string counts = std::to_string(shown.total) + " :" + std::to_string(shown.count1);
    std::snprintf(line, sizeof line, l.want, counts.c_str());
    want += line;
  }
  EXPECT_EQ(enc_test::Contents(dec::files.trace_fp.get()), want);
  dec::files.trace_fp.reset();
}

// The B writers take the direction's own differences and block size.
TEST_F(CabacWritersAndReaders, BVectorDifferencesSelectTheirContextsByDirection) {
  Scene s;
  s.pic_kind = 2;
  s.left_available = true;
  s.fwd_blk_w = 8;  // forward 8x16, backward 16x8
  s.fwd_blk_h = 16;
  s.bwd_blk_w = 16;
  s.bwd_blk_h = 8;
  s.mvd_blk_col = 2;          // the right half of the forward block size
  s.mvd[2][0][0][0][0] = 40;  // forward, the block to its left inside the macroblock
  s.mvd[1][0][2][3][0] = 50;  // the left macroblock's right column: forward x,
  s.mvd[1][1][2][3][0] = 1;   // backward x
  s.mvd[1][1][2][3][1] = 5;   // and backward y
  set_encoder_scene(s);
  enc::Bitstream stream;
  enc::CabacEncoderState state;
  enc::cabac_start_encoding(&state, &stream);
  enc::SyntaxElement se;
  se.value_a = 3;
  se.value_b = 0;  // forward, x: 40 to the left
  enc::write_bframe_mvd_CABAC(&se, &state);
  EXPECT_EQ(se.ctx, 3);
  s.mvd_blk_col = 0;
  s.mvd_blk_row = 2;  // the lower backward block: 0 above it inside the macroblock
  set_encoder_scene(s);
  se.value_b = 1;  // backward, x: 1 to the left
  enc::write_bframe_mvd_CABAC(&se, &state);
  EXPECT_EQ(se.ctx, 0);
  se.value_b = 3;  // backward, y: 5 to the left
  enc::write_bframe_mvd_CABAC(&se, &state);
  EXPECT_EQ(se.ctx, 7);
}

}  // namespace
