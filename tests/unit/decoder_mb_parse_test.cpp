// Macroblock parsing and reconstruction on hand-made slices: skip runs,
// types, quantiser deltas, coefficients, escapes, and malformed values that
// must end the slice with concealment instead of reading past a table.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "common/bframe_prediction.h"
#include "common/uvlc_decode.h"
#include "common/uvlc_tables.h"
#include "decoder/bitstream.h"
#include "decoder/erc.h"
#include "decoder/macroblock.h"
#include "decoder/scan_hooks.h"
#include "decoder_test_stream.h"

using namespace dec;
using namespace dec_test;

namespace {

using Body = std::function<void(BitWriter&)>;

std::vector<byte> slice_with(const SliceSpec& spec, const Body& body) {
  BitWriter w;
  write_slice_header(w, spec);
  body(w);
  // The start code of a following slice marks where this one's data ends.
  std::vector<byte> bytes = w.bytes();
  bytes.insert(bytes.end(), {0, 0, 0, 2});
  return bytes;
}

// A QCIF slice starting at macroblock 0.
SliceSpec qcif_slice(int pic_type, int slice_quant = 3, int delta_threshold = 0) {
  SliceSpec s;
  s.pic_type = pic_type;
  s.first_mb = 0;
  s.size_x = 11;
  s.size_y = 9;
  s.slice_quant = slice_quant;
  s.delta_threshold = delta_threshold;
  return s;
}

byte reference_sample(int x, int y) { return static_cast<byte>((7 * x + 3 * y) & 0xFF); }

// Reads the first slice of a stream and decodes it as decode_picture does,
// with a patterned newest reference picture.
class SliceRun : public DecoderRun {
 public:
  explicit SliceRun(const std::vector<byte>& stream, int frame_buffer_size = 2)
      : DecoderRun(stream, 0, frame_buffer_size) {
    select_slice_readers(&img, &inp);
    EXPECT_EQ(read_next_slice(&img, &inp), kNewPicture);
    read_slice_scan_signal(&img, &inp);
    init_picture(&img, &inp);
    ercInit(img.width, img.height, 1);
    for (int y = 0; y < img.height; ++y)
      for (int x = 0; x < img.width; ++x) buffers.ref_luma[img.ref_slot][y][x] = reference_sample(x, y);
  }

  std::string decode() {
    testing::internal::CaptureStdout();
    decode_slice(&img, &inp);
    return testing::internal::GetCapturedStdout();
  }
  // Columns: how many of the macroblock's columns, from the left, are checked.
  bool luma_is_reference(int mb, int columns = 16) const {
    const int x0 = 16 * (mb % 11), y0 = 16 * (mb / 11);
    for (int y = y0; y < y0 + 16; ++y)
      for (int x = x0; x < x0 + columns; ++x)
        if (buffers.recon_luma[y][x] != reference_sample(x, y)) return false;
    return true;
  }
};

// Intra 4x4 macroblock of an I picture with all pair codes 0 and pattern cbp.
void intra4x4_header(BitWriter& w, int cbp) {
  w.ue(0);
  for (int g = 0; g < 8; ++g) w.ue(0);
  w.ue(static_cast<unsigned>(h26l::CBPCodeTable[cbp][0]));
  if (cbp != 0) w.se(0);
}

// Code number of a level/run codeword of bit_len bits with the given info.
unsigned codeword(int bit_len, int info) { return static_cast<unsigned>(h26l::CodeNumber(bit_len, info)); }

}  // namespace

TEST(DecoderMbParse, EscapeCodewordsGiveTheLevelsAboveTheTables) {
  int level = 0, run = -1;
  h26l::UnmapLevelRunSingleScan(11, 0, &level, &run);
  EXPECT_EQ(level, 5);
  EXPECT_EQ(run, 0);
  h26l::UnmapLevelRunDoubleScan(11, 0, &level, &run);
  EXPECT_EQ(level, 10);
  EXPECT_EQ(run, 0);
  h26l::UnmapLevelRunChromaDC(7, 0, &level, &run);
  EXPECT_EQ(level, 3);
  EXPECT_EQ(run, 0);
}

TEST(DecoderMbParse, DeltaQuantiserWrapsModulo32) {
  struct Case {
    int qp, delta, expected;
  };
  for (const Case c : {Case{30, 5, 3}, Case{2, -5, 29}, Case{0, -32, 0}, Case{5, -1000, 29}, Case{31, 1000001, 0}}) {
    MacroblockData mb;
    mb.qp = c.qp;
    mb.delta_qp = c.delta;
    EXPECT_EQ(qp_after_delta(mb), c.expected) << c.qp << " + " << c.delta;
  }
}

TEST(DecoderMbParse, DcLevelOneAtQp0RaisesThePredictionByOne) {
  // QP 0, single scan; the first block holds one level 1 at its DC.
  SliceRun run(slice_with(qcif_slice(kPicI, 31, -24), [](BitWriter& w) {
    intra4x4_header(w, 1);
    w.ue(codeword(3, 0));  // level 1, run 0
    w.ue(0);
    for (int b = 1; b < 4; ++b) w.ue(0);
  }));
  EXPECT_EQ(run.decode(), "");
  EXPECT_EQ(run.img.current_mb_nr, 1);
  const MacroblockData& mb = run.img.mb_data[0];
  EXPECT_EQ(mb.intra_kind, 1);
  EXPECT_EQ(mb.cbp, 1);
  EXPECT_EQ(mb.coded_blocks, 1);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(buffers.recon_luma[y][x], 129) << x << "," << y;
}

TEST(DecoderMbParse, SkipRunOfThreeCopiesThreeMacroblocksThenReadsATypeCodeword) {
  SliceRun run(slice_with(qcif_slice(kPicP), [](BitWriter& w) {
    w.ue(3);
    w.ue(8);  // type 9: intra 16x16, mode 0, no coefficients
    w.se(0);  // delta quantiser
    w.ue(0);  // empty DC list
  }));
  EXPECT_EQ(run.decode(), "");
  EXPECT_EQ(run.img.current_mb_nr, 4);
  for (int mb = 0; mb < 3; ++mb) {
    EXPECT_EQ(run.img.mb_data[static_cast<std::size_t>(mb)].mb_type, 0);
    // The intra macroblock's left edge filter reaches 3 columns into the last copy.
    EXPECT_TRUE(run.luma_is_reference(mb, mb == 2 ? 13 : 16)) << mb;
  }
  const MacroblockData& coded = run.img.mb_data[3];
  EXPECT_EQ(coded.mb_type, 9);
  EXPECT_EQ(coded.intra_kind, 2);
  EXPECT_EQ(coded.intra_modes[0], 0);
  EXPECT_EQ(coded.cbp, 0);
}

TEST(DecoderMbParse, ASkipRunClosingTheSliceIsDecodedToItsEnd) {
  SliceRun run(slice_with(qcif_slice(kPicP), [](BitWriter& w) { w.ue(5); }));
  EXPECT_EQ(run.decode(), "");
  EXPECT_EQ(run.img.current_mb_nr, 5);
  for (int mb = 0; mb < 5; ++mb) EXPECT_TRUE(run.luma_is_reference(mb)) << mb;
}

TEST(DecoderMbParse, HighestPIntraTypeIsMode3WithFullPattern) {
  SliceRun run(slice_with(qcif_slice(kPicP), [](BitWriter& w) {
    w.ue(0);
    w.ue(31);  // type 32
    w.se(-5);  // qp 28 - 5
    w.ue(0);   // DC list
    for (int b = 0; b < 16; ++b) w.ue(0);  // AC lists
    w.ue(0);
    w.ue(0);  // chroma DC
    for (int b = 0; b < 8; ++b) w.ue(0);  // chroma AC
  }));
  EXPECT_EQ(run.decode(), "");
  const MacroblockData& mb = run.img.mb_data[0];
  EXPECT_EQ(mb.intra_modes[0], 3);
  EXPECT_EQ(mb.cbp, 47);
  EXPECT_EQ(mb.delta_qp, -5);
  EXPECT_EQ(run.img.qp, 23);
  EXPECT_EQ(run.img.current_mb_nr, 1);
}

TEST(DecoderMbParse, ASliceWhoseDataRunsOutEndsAfterTheMacroblock) {
  SliceRun run(slice_with(qcif_slice(kPicI), [](BitWriter& w) { w.ue(0); }));
  EXPECT_EQ(run.decode(), "");
  EXPECT_EQ(run.img.current_mb_nr, 1);
  EXPECT_EQ(run.img.mb_data[0].intra_kind, 1);
}

TEST(DecoderMbParse, LargestEscapeLevelsAtQp31StayDefined) {
  // Every coefficient of every block at the largest escape level (33-bit
  // codewords), alternating in sign: the arithmetic must not overflow.
  SliceRun run(slice_with(qcif_slice(kPicI, 0, -24), [](BitWriter& w) {
    intra4x4_header(w, 47);
    auto block = [&](int coefficients) {
      for (int k = 0; k < coefficients; ++k) w.ue(codeword(33, 0xFFE0 | (k & 1)));
      w.ue(0);
    };
    for (int b = 0; b < 16; ++b) block(16);
    for (int uv = 0; uv < 2; ++uv) {
      for (int k = 0; k < 4; ++k) w.ue(codeword(33, 0xFFF8 | (k & 1)));  // chroma DC, run 0
      w.ue(0);
    }
    for (int b = 0; b < 8; ++b) block(15);
  }));
  EXPECT_EQ(run.decode(), "");
  EXPECT_EQ(run.img.current_mb_nr, 1);
  EXPECT_EQ(run.img.mb_data[0].coded_blocks, 0xFFFFFF);
}

TEST(DecoderMbParse, MalformedValuesEndTheSliceAtTheirMacroblock) {
  struct Case {
    const char* what;
    int pic_type;
    int delta_threshold;
    Body body;
  };
  const Case cases[] = {
      {"macroblock type", kPicI, 0, [](BitWriter& w) { w.ue(25); }},
      {"macroblock type code", kPicP, 0,
       [](BitWriter& w) {
         w.ue(0);
         w.ue(32);
       }},
      {"macroblock type code", kPicB, 0,
       [](BitWriter& w) {
         w.ue(0);
         w.ue(41);
       }},
      {"intra mode pair code", kPicI, 0,
       [](BitWriter& w) {
         w.ue(0);
         w.ue(36);
       }},
      {"coded block pattern", kPicI, 0,
       [](BitWriter& w) {
         w.ue(0);
         for (int g = 0; g < 8; ++g) w.ue(0);
         w.ue(48);
       }},
      {"coefficient run", kPicI, -24,  // single scan: run 15, then one more level
       [](BitWriter& w) {
         intra4x4_header(w, 1);
         w.ue(codeword(11, 30));
         w.ue(codeword(3, 0));
       }},
      {"coefficient run", kPicI, 10,  // double scan: run 7, then one more level in the pass
       [](BitWriter& w) {
         intra4x4_header(w, 1);
         w.ue(codeword(11, 14));
         w.ue(codeword(3, 0));
       }},
      {"coefficient run", kPicI, 0,  // chroma DC: run 3, then one more level
       [](BitWriter& w) {
         intra4x4_header(w, 16);
         w.ue(codeword(7, 6));
         w.ue(codeword(3, 0));
       }},
      {"coefficient run", kPicI, 0,  // intra 16x16 DC: run 15, then one more level
       [](BitWriter& w) {
         w.ue(1);
         w.se(0);
         w.ue(codeword(11, 30));
         w.ue(codeword(3, 0));
       }},
      {"bidirectional block-size code", kPicB, 0,
       [](BitWriter& w) {
         w.ue(0);
         w.ue(3);
         w.ue(7);  // codes 0..6 stand for block types 1..7
       }},
      {"reference number", kPicPMulti, 0,
       [](BitWriter& w) {
         w.ue(0);
         w.ue(0);
         w.ue(3);  // three reference slots: 0..2
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SliceRun run(slice_with(qcif_slice(c.pic_type, 3, c.delta_threshold), c.body));
    ASSERT_EQ(run.img.ref_slot_count, 3);
    const std::string out = run.decode();
    EXPECT_NE(out.find(std::string("Macroblock 0 of slice 0: ") + c.what), std::string::npos) << out;
    EXPECT_NE(out.find("out of range; the rest of the slice is concealed"), std::string::npos) << out;
    // Decoding stands on the macroblock, which reads as a copy; no sample
    // of it or of the rest of the picture is written (concealment fills them).
    EXPECT_EQ(run.img.current_mb_nr, 0);
    EXPECT_EQ(run.img.mb_data[0].mb_type, 0);
    EXPECT_EQ(run.img.mb_data[0].intra_kind, 0);
    for (int mb = 0; mb < 99; mb += 7) EXPECT_FALSE(run.luma_is_reference(mb, 1)) << mb;
  }
}

TEST(DecoderMbParse, AMalformedLastMacroblockStillEndsThePicture) {
  // The only slice starts at the last macroblock, which is malformed: the
  // picture is complete with every macroblock lost, concealed and written.
  SliceSpec spec = qcif_slice(kPicI);
  spec.first_mb = 98;
  DecoderRun run(slice_with(spec, [](BitWriter& w) { w.ue(25); }));
  testing::internal::CaptureStdout();
  EXPECT_EQ(run.decode_all(), 1);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Macroblock 98 of slice 0"), std::string::npos);
  const std::vector<byte> output = file_content(files.output_fp.get());
  ASSERT_EQ(output.size(), 176u * 144 * 3 / 2);
  for (const byte sample : output) ASSERT_EQ(sample, 127);
}

TEST(DecoderMbParse, VectorPredictionIgnoresMacroblocksOfASliceNotReceived) {
  // The picture's first slice (macroblocks 0..11) is missing from the file;
  // the received one starts at macroblock 12, and its slice index 0 is what
  // the picture-wide slice numbers still hold for macroblocks 0..11 from
  // before. Their vectors are stale too: none of them may be a neighbour, so
  // the first macroblock predicts (0, 0) and its vector is the difference.
  SliceSpec spec = qcif_slice(kPicP);
  spec.first_mb = 12;
  SliceRun run(slice_with(spec, [](BitWriter& w) {
    w.ue(0);   // no skip run
    w.ue(0);   // type 1: one 16x16 block
    w.se(3);   // vector differences
    w.se(-2);
    w.ue(static_cast<unsigned>(h26l::CBPCodeTable[0][1]));
  }));
  for (const int mb : {0, 1, 2, 11}) {
    const int col = 4 * (mb % 11), row = 4 * (mb / 11);
    for (int j = 0; j < 4; ++j)
      for (int i = 0; i < 4; ++i) {
        run.img.block_mv[col + i + 4][row + j][0] = 40;
        run.img.block_mv[col + i + 4][row + j][1] = -24;
        buffers.ref_index_map[row + j][col + i] = 0;
      }
    EXPECT_EQ(run.img.slice_numbers[static_cast<std::size_t>(mb)], run.img.slice_index);
  }
  EXPECT_EQ(run.decode(), "");
  EXPECT_EQ(run.img.current_mb_nr, 13);
  for (int j = 4; j < 8; ++j)
    for (int i = 4; i < 8; ++i) {
      EXPECT_EQ(run.img.block_mv[i + 4][j][0], 3) << i << "," << j;
      EXPECT_EQ(run.img.block_mv[i + 4][j][1], -2) << i << "," << j;
    }
}

TEST(DecoderMbParse, VectorsFarOutsideThePictureDecodeToItsBorderSamples) {
  // One 16x16 macroblock at the picture's first position, moved far up-left
  // and then far down-right by the largest differences a codeword holds
  // (quarter samples): every luma and chroma sample is the corner sample of
  // the reference on that side.
  struct Case {
    int mvd;
    int luma_x, luma_y;  // the corner
  };
  for (const Case c : {Case{-65535, 0, 0}, Case{65535, 175, 143}}) {
    SCOPED_TRACE(c.mvd);
    SliceRun run(slice_with(qcif_slice(kPicP), [&](BitWriter& w) {
      w.ue(0);
      w.ue(0);  // type 1
      w.se(c.mvd);
      w.se(c.mvd);
      w.ue(static_cast<unsigned>(h26l::CBPCodeTable[0][1]));
    }));
    for (int uv = 0; uv < 2; ++uv)
      for (int y = 0; y < run.img.chroma_height; ++y)
        for (int x = 0; x < run.img.chroma_width; ++x)
          buffers.mcef[static_cast<std::size_t>(run.img.ref_slot)][uv][y][x] = static_cast<byte>(x + 2 * y + 50 * uv);
    EXPECT_EQ(run.decode(), "");
    EXPECT_EQ(run.img.current_mb_nr, 1);
    const int luma = reference_sample(c.luma_x, c.luma_y);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) ASSERT_EQ(buffers.recon_luma[y][x], luma) << x << "," << y;
    for (int uv = 0; uv < 2; ++uv) {
      const int chroma = (c.luma_x / 2 + 2 * (c.luma_y / 2) + 50 * uv) & 0xFF;
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) ASSERT_EQ(buffers.recon_chroma[uv][y][x], chroma) << uv << ": " << x << "," << y;
    }
  }
}

// B pictures read their direct vectors from the backward reference's
// vectors and references, which they leave as they are for the next B
// picture; the temporal distances are those of the 8-bit references.
TEST(DecoderMbParse, DirectMacroblocksScaleTheColocatedVectorsAndKeepThem) {
  struct Case {
    const char* name;
    int tr, backward_tr, ref_tr, vx, vy;
    int fwd[2], bwd[2];
  };
  const Case cases[] = {
      {"one picture step apart", 1, 2, 0, 5, -3, {2, -1}, {-2, 1}},
      {"tr 1 after a reference at 254: TRb 3, TRd 5", 1, 3, 254, 5, -5, {3, -3}, {-2, 2}},
      {"TRd 0 gives zero vectors", 7, 9, 9, 5, -5, {0, 0}, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SliceSpec spec = qcif_slice(kPicB);
    spec.tr = c.tr;
    SliceRun run(slice_with(spec, [](BitWriter& w) { w.ue(99); }));  // 99 direct macroblocks without residual
    sequence.prev_p_tr = c.backward_tr;
    buffers.last_P_no[0] = c.ref_tr;
    for (int row = 0; row < 36; ++row)
      for (int col = 0; col < 44; ++col) {
        buffers.ref_index_map[row][col] = 0;
        run.img.block_mv[col + 4][row][0] = c.vx;
        run.img.block_mv[col + 4][row][1] = c.vy;
      }
    EXPECT_EQ(run.decode(), "");
    EXPECT_EQ(run.img.current_mb_nr, 99);
    for (int k = 0; k < 2; ++k) {
      EXPECT_EQ(run.img.direct_fwd_mv[17 + 4][9][k], c.fwd[k]);
      EXPECT_EQ(run.img.direct_bwd_mv[43 + 4][35][k], c.bwd[k]);
    }
    for (int row = 0; row < 36; row += 5)
      for (int col = 0; col < 44; col += 3) {
        EXPECT_EQ(buffers.ref_index_map[row][col], 0);
        EXPECT_EQ(run.img.block_mv[col + 4][row][0], c.vx);
        EXPECT_EQ(run.img.block_mv[col + 4][row][1], c.vy);
      }
  }
}

// A forward reference number the slots do not hold is concealed as
// reference 1 and decoding goes on.
TEST(DecoderMbParse, AForwardReferenceBeyondTheSlotsIsDecodedAsReference1) {
  for (const unsigned ref : {3u, 5u}) {  // three slots: 0..2
    SCOPED_TRACE(ref);
    SliceRun run(slice_with(qcif_slice(kPicBMulti), [ref](BitWriter& w) {
      w.ue(0);    // no skip run
      w.ue(1);    // forward 16x16
      w.ue(ref);  // forward reference
      w.se(4);    // vector difference (4, -2)
      w.se(-2);
      w.ue(static_cast<unsigned>(h26l::CBPCodeTable[0][1]));
      w.ue(98);  // the other macroblocks direct
    }));
    run.img.pic_number = 5;  // past the first pictures, whose slots the rule moves to 0
    EXPECT_EQ(run.decode(), "Error concealment on element SE_REFFRAME\n");
    EXPECT_EQ(run.img.current_mb_nr, 99);
    const MacroblockData& mb = run.img.mb_data[0];
    EXPECT_EQ(mb.ref_no, 1);
    EXPECT_EQ(mb.ref_slot, h26l::floor_mod(run.img.ref_slot - 1, 3));
    EXPECT_EQ(run.img.fwd_ref_index_map[3][3], 1);
    EXPECT_EQ(run.img.fwd_mv[3 + 4][3][0], 4);
    EXPECT_EQ(run.img.fwd_mv[3 + 4][3][1], -2);
  }
}
