// The binary contexts, their initialisation and the two arithmetic engines:
// the values the contexts start from and adapt to, the code's termination and
// length, the decoder's start, and random bin sequences with random contexts
// through the encoder and back through the decoder.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "common/cabac_context.h"
#include "decoder/arith_decoder.h"
#include "encoder/arith_coder.h"

namespace {

using h26l::BinContext;

h26l::BinContext Context(unsigned count0, unsigned count1, unsigned max) {
  BinContext c;
  h26l::cabac_context_init(&c, count0, count1, max);
  return c;
}

// A code written into a fresh bitstream from byte `start` on.
struct EncodedCode {
  enc::Bitstream stream;
  enc::CabacEncoderState state;
  explicit EncodedCode(int start = 0) {
    stream.buffer.assign(64, 0);
    stream.byte_offset = start;
    enc::cabac_start_encoding(&state, &stream);
  }
  std::vector<std::uint8_t> finish() {
    enc::cabac_finish_encoding(&state);
    return {stream.buffer.begin(), stream.buffer.begin() + stream.byte_offset};
  }
};

// A decoder on `code` (its bytes are the whole slice data).
struct DecodedCode {
  dec::Bitstream stream;
  dec::CabacDecoderState state;
  explicit DecodedCode(const std::vector<std::uint8_t>& code) {
    stream.buffer = code;
    stream.byte_length = static_cast<int>(code.size());
    dec::cabac_start_decoding(&state, stream.buffer.data(), 0, &stream);
  }
};

TEST(CabacContext, HalvesBothCountsOnTheBinThatMakesTheTotalReachItsMaximum) {
  BinContext c = Context(30, 19, 50);  // 49 bins seen
  h26l::cabac_context_update(&c, 1);
  EXPECT_EQ(c.total, 25u);  // (30, 20) became (15, 10)
  EXPECT_EQ(c.count1, 10u);

  BinContext odd = Context(1, 4, 50);
  h26l::cabac_context_halve(&odd);  // (c + 1) >> 1 of each
  EXPECT_EQ(odd.total - odd.count1, 1u);
  EXPECT_EQ(odd.count1, 2u);
}

TEST(CabacContext, InitialisationScalesByPictureSizeAndMovesByQuantiser) {
  struct Case {
    int qp, width, height;
    unsigned count0, count1, max;
  };
  h26l::MotionContextSet motion;
  // P macroblock type context 3, (1, 10, 50, 0, -2): at QP 28 (q = 18) the
  // count1 is 10 + 18 x (-2) / 10 = 7 (truncated); counts are not scaled.
  for (const Case& c : {Case{28, 176, 144, 1, 7, 50}, Case{28, 352, 288, 1, 7, 100}, Case{10, 176, 144, 1, 10, 50},
                        Case{31, 25345, 1, 1, 6, 100}}) {
    h26l::init_motion_contexts(&motion, c.qp, c.width, c.height);
    const BinContext& ctx = motion.mb_type_contexts[1][3];
    EXPECT_EQ(ctx.total - ctx.count1, c.count0) << c.qp << " " << c.width << "x" << c.height;
    EXPECT_EQ(ctx.count1, c.count1) << c.qp << " " << c.width << "x" << c.height;
    EXPECT_EQ(ctx.max_total, c.max) << c.qp << " " << c.width << "x" << c.height;
    EXPECT_EQ(ctx.init_flag, 1);
  }
  // Plain contexts scale counts and maximum: MV res [0][5] (13, 5, 50).
  h26l::init_motion_contexts(&motion, 28, 176, 144);
  EXPECT_EQ(motion.mv_res_contexts[0][5].total, 18u);
  h26l::init_motion_contexts(&motion, 28, 25345, 1);
  EXPECT_EQ(motion.mv_res_contexts[0][5].total, 36u);
  EXPECT_EQ(motion.mv_res_contexts[0][5].count1, 10u);
  EXPECT_EQ(motion.mv_res_contexts[0][5].max_total, 100u);
  // Level contexts scale the moved counts: [1][1] (5, 1, 50, 3, 0) at QP 28
  // is ((5 + 5) x 2, 1 x 2) in a CIF picture.
  h26l::TextureContextSet texture;
  h26l::init_texture_contexts(&texture, 28, 352, 288);
  EXPECT_EQ(texture.level_context[1][1].total, 22u);
  EXPECT_EQ(texture.level_context[1][1].count1, 2u);
  EXPECT_EQ(texture.level_context[1][1].max_total, 100u);
}

// Every context of both sets starts with both counts at least 1, at every
// quantiser and both scales, and so does a set just created: no coder ever
// divides by a zero total.
TEST(CabacContext, EveryContextStartsWithBothCountsPositive) {
  auto check = [](const BinContext* first, std::size_t n, const char* what, int qp) {
    for (std::size_t i = 0; i < n; ++i) {
      ASSERT_GE(first[i].count1, 1u) << what << " context " << i << " qp " << qp;
      ASSERT_GE(first[i].total - first[i].count1, 1u) << what << " context " << i << " qp " << qp;
      ASSERT_GT(first[i].max_total, 0u) << what << " context " << i << " qp " << qp;
    }
  };
  auto check_sets = [&](const h26l::MotionContextSet& m, const h26l::TextureContextSet& t, int qp) {
    static_assert(sizeof(h26l::MotionContextSet) % sizeof(BinContext) == 0);
    static_assert(sizeof(h26l::TextureContextSet) % sizeof(BinContext) == 0);
    check(&m.mb_type_contexts[0][0], sizeof m / sizeof(BinContext), "motion", qp);
    check(&t.ipr_contexts[0][0], sizeof t / sizeof(BinContext), "texture", qp);
  };
  for (int qp = 0; qp < 32; ++qp)
    for (int width : {176, 352}) {
      h26l::MotionContextSet m;
      h26l::TextureContextSet t;
      h26l::init_motion_contexts(&m, qp, width, 144);
      h26l::init_texture_contexts(&t, qp, width, 144);
      check_sets(m, t, qp);
    }
  h26l::MotionContextSet* m = h26l::new_motion_contexts("motion");
  h26l::TextureContextSet* t = h26l::new_texture_contexts("texture");
  check_sets(*m, *t, -1);
  h26l::free_contexts_MotionInfo(m);
  h26l::free_contexts_TextureInfo(t);
  h26l::free_contexts_MotionInfo(nullptr);
}

TEST(CabacEngine, AnEmptyCodeTerminatesAsTheByte02) {
  EncodedCode code;
  EXPECT_EQ(code.finish(), (std::vector<std::uint8_t>{0x02}));  // the bits 0, 1, least significant first
}

TEST(CabacEngine, BitsWrittenRightAfterTheStartAreTheTerminationOnly) {
  for (int b : {0, 1, 12, 40}) {
    EncodedCode code(b);
    EXPECT_EQ(enc::cabac_bits_written(&code.state), 8 * b + 2) << b;
  }
}

// With the interval around the middle nothing can be decided: the coder
// owes a bit and emits it, inverted, after the next decided one.
TEST(CabacEngine, TheMiddleIntervalDefersItsBitToTheNextDecision) {
  EncodedCode code;
  BinContext quarter = Context(3, 1, 1000);
  BinContext two_thirds = Context(1, 2, 1000);
  BinContext half = Context(1, 1, 1000);
  enc::cabac_encode_bin(&code.state, 0, &quarter);     // [0x4000, 0xFFFF]
  enc::cabac_encode_bin(&code.state, 1, &two_thirds);  // [0x4000, 0xBFFF]: owed
  EXPECT_EQ(code.state.outstanding_bits, 1u);
  EXPECT_EQ(code.state.free_bits, 8);
  enc::cabac_encode_bin(&code.state, 0, &half);  // the upper half: 1, then the owed 0
  EXPECT_EQ(code.state.outstanding_bits, 0u);
  EXPECT_EQ(code.state.free_bits, 6);
  EXPECT_EQ(code.state.pending_byte & 0xC0, 0x40u);  // first bit 1 (now bit 6), then 0 (bit 7)
}

TEST(CabacEngine, TheDecoderStartsWithSixteenBitsLeastSignificantFirstAndTheFillBehindTheData) {
  // The code byte 0x02 followed by the buffer fill 0xFF: the bits 0, 1, six
  // 0-bits and eight 1-bits, with the fill read as 0xFF whether it is in the
  // buffer or past the data.
  for (const std::vector<std::uint8_t>& code : {std::vector<std::uint8_t>{0x02}, std::vector<std::uint8_t>{0x02, 0xFF}}) {
    DecodedCode decoder(code);
    EXPECT_EQ(decoder.state.value, 0x40FFu);
    EXPECT_EQ(decoder.state.low, 0u);
    EXPECT_EQ(decoder.state.high, 0xFFFFu);
    EXPECT_EQ(decoder.stream.byte_offset, 2);
    EXPECT_EQ(dec::cabac_bits_read(&decoder.state), 0);
    EXPECT_FALSE(decoder.state.damaged);
  }
}

// Random bins on random contexts (random counts and maxima, skewed and even
// sources) come back unchanged; the decoder has used exactly two bits fewer
// than the encoder's count after every bin (the two termination bits) and
// reads at most two bytes past the code.
TEST(CabacEngine, RandomBinsOnRandomContextsComeBackUnchanged) {
  std::mt19937 rng(7);
  for (int trial = 0; trial < 300; ++trial) {
    const int contexts = 1 + static_cast<int>(rng() % 12);
    const int length = trial < 4 ? trial : static_cast<int>(rng() % 3000);
    std::vector<BinContext> enc_ctx, dec_ctx;
    std::vector<unsigned> p1(static_cast<std::size_t>(contexts));  // chance of a 1, in 1/1000
    for (int i = 0; i < contexts; ++i) {
      const unsigned max = rng() % 2 ? 50 : 100 + rng() % 200;
      const BinContext c = Context(1 + rng() % 12, 1 + rng() % 12, max);
      enc_ctx.push_back(c);
      dec_ctx.push_back(c);
      p1[static_cast<std::size_t>(i)] = trial % 3 == 0 ? 500 : rng() % 1001;
    }
    std::vector<int> which(static_cast<std::size_t>(length));
    std::vector<unsigned> bins(static_cast<std::size_t>(length));
    std::vector<int> bits_after(static_cast<std::size_t>(length));
    EncodedCode code;
    for (int n = 0; n < length; ++n) {
      const int k = static_cast<int>(rng() % static_cast<unsigned>(contexts));
      which[static_cast<std::size_t>(n)] = k;
      bins[static_cast<std::size_t>(n)] = rng() % 1000 < p1[static_cast<std::size_t>(k)] ? 1 : 0;
      // Any non-zero low 16 bits code a 1.
      const unsigned symbol = bins[static_cast<std::size_t>(n)] ? 1u << (rng() % 16) : (rng() % 8) << 16;
      enc::cabac_encode_bin(&code.state, symbol, &enc_ctx[static_cast<std::size_t>(k)]);
      bits_after[static_cast<std::size_t>(n)] = enc::cabac_bits_written(&code.state);
    }
    const int bits = enc::cabac_bits_written(&code.state);
    const std::vector<std::uint8_t> bytes = code.finish();
    ASSERT_EQ(static_cast<int>(bytes.size()), (bits + 7) / 8) << "trial " << trial;

    DecodedCode decoder(bytes);
    for (int n = 0; n < length; ++n) {
      const std::size_t i = static_cast<std::size_t>(n);
      ASSERT_EQ(dec::cabac_decode_bin(&decoder.state, &dec_ctx[static_cast<std::size_t>(which[i])]), bins[i])
          << "trial " << trial << " bin " << n;
      ASSERT_EQ(dec::cabac_bits_read(&decoder.state), bits_after[i] - 2) << "trial " << trial << " bin " << n;
    }
    EXPECT_LE(decoder.stream.byte_offset, static_cast<int>(bytes.size()) + 2) << "trial " << trial;
    EXPECT_FALSE(decoder.state.damaged) << "trial " << trial;
    for (int i = 0; i < contexts; ++i) {
      EXPECT_EQ(dec_ctx[static_cast<std::size_t>(i)].total, enc_ctx[static_cast<std::size_t>(i)].total);
      EXPECT_EQ(dec_ctx[static_cast<std::size_t>(i)].count1, enc_ctx[static_cast<std::size_t>(i)].count1);
    }
  }
}

// Past the data the decoder reads fill, never memory; once it has read more
// of it than a terminated code can need, the code is damaged and every
// further bin is 0.
TEST(CabacEngine, ADecoderRunningPastItsDataStopsThere) {
  std::mt19937 rng(3);
  std::vector<std::uint8_t> junk(5);
  for (auto& b : junk) b = static_cast<std::uint8_t>(rng());
  DecodedCode decoder(junk);
  BinContext even = Context(1, 1, 1000000);
  int n = 0;
  while (!decoder.state.damaged && n < 10000) {
    dec::cabac_decode_bin(&decoder.state, &even);
    ++n;
  }
  ASSERT_TRUE(decoder.state.damaged);
  EXPECT_EQ(decoder.stream.byte_offset, 5 + 3);  // the load of byte 7 found the damage
  const BinContext before = even;
  for (int i = 0; i < 100; ++i) EXPECT_EQ(dec::cabac_decode_bin(&decoder.state, &even), 0u);
  EXPECT_EQ(even.total, before.total);  // nothing more is decoded or counted
  EXPECT_EQ(decoder.stream.byte_offset, 8);
}

}  // namespace
