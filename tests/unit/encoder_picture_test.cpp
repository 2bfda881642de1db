/*
 * Checks the encoder's per-picture helpers against hand-worked values: quantiser choice, PSNR
 * statistics, table and buffer sizes, the printed file summary and the delta threshold table. The
 * code under test takes its input from global structures such as inp, img and pic, so each test
 * that uses them calls ResetEncoder first, then sets the fields it needs, runs the function and
 * reads the results back from the same globals. Tests that allocate buffers also release them, so
 * nothing carries over to the next test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "encoder/buffers.h"
#include "encoder/picture.h"
#include "encoder/scan_choice.h"
#include "encoder/scan_hooks.h"
#include "encoder_test_support.h"

using namespace enc;
using namespace enc_test;

TEST(EncoderPicture, QuantiserOfEachPictureKind) {
  struct Case {
    const char* name;
    int pic_type, pic_subtype, tr, change_start, qp, qp_sp;
  };
  // With a start of 10, tr 9 still gives a P picture 22, while tr 10 gives 12, so the boundary
  // itself counts as changed. A start of 0 turns the switch off, even at tr 50. The SP row sits on
  // the boundary too, yet keeps 18 and 17.
  const Case cases[] = {
      {"I picture ignores ChangeQPStart", 0, 1, 20, 10, 20, 0},
      {"P picture before ChangeQPStart", 1, 1, 9, 10, 22, 0},
      {"P picture from ChangeQPStart on", 1, 1, 10, 10, 12, 0},
      {"P picture without ChangeQPStart", 1, 1, 50, 0, 22, 0},
      {"SP picture keeps its own QPs", 1, 3, 10, 10, 18, 17},
      {"B picture before ChangeQPStart", 2, 1, 9, 10, 24, 0},
      {"B picture from ChangeQPStart on", 2, 1, 11, 10, 14, 0},
  };
  for (const Case& c : cases) {
    ResetEncoder();
    inp->QPFirstFrame = 20;
    inp->QPRemainingFrame = 22;
    inp->QPBPicture = 24;
    inp->QPSPPicture = 18;
    inp->QPSP2Picture = 17;
    inp->ChangeQPP = 12;
    inp->ChangeQPB = 14;
    inp->ChangeQPStart = c.change_start;
    img->pic_type = c.pic_type;
    img->pic_subtype = c.pic_subtype;
    img->tr = c.tr;
    set_picture_qp();
    EXPECT_EQ(img->qp, c.qp) << c.name;
    EXPECT_EQ(img->qp_sp, c.qp_sp) << c.name;
  }
}

TEST(EncoderPicture, PsnrOfCifPicturesDoesNotOverflow) {
  ResetEncoder();
  img->width = 352;
  img->height = 288;
  inp->NumberRefereceFrames = 1;
  // Dimensions go rows first, height before width. The originals are never filled, so the expected
  // errors rest on newly allocated planes holding zeros.
  get_mem2D(pic->orig_luma, 288, 352);
  get_mem2D(pic->recon_luma, 288, 352);
  get_mem3D(pic->orig_chroma, 2, 144, 176);
  get_mem3D(pic->recon_chroma, 2, 144, 176);
  // The largest error everywhere: SSE = samples * 255^2, beyond 32 bits.
  pic->recon_luma.fill(255);
  pic->recon_chroma[0].fill(255);
  pic->recon_chroma[1].fill(255);
  // Luma has 352 * 288 = 101376 samples, so its SSE is 101376 * 65025 = 6591974400, above 2^32.
  // The mean squared error equals the peak 255^2, which makes the PSNR 10 * log10(1) = 0 dB.
  compute_snr(snr, img);
  EXPECT_FLOAT_EQ(snr->cur_y, 0.0f);
  EXPECT_FLOAT_EQ(snr->cur_u, 0.0f);
  EXPECT_FLOAT_EQ(snr->first_v, 0.0f);
  EXPECT_FLOAT_EQ(snr->avg_y, 0.0f);

  // Error of 1 on every luma sample, chroma exact: 48.13 dB and infinite chroma PSNR.
  pic->recon_luma.fill(1);
  pic->recon_chroma[0].fill(0);
  pic->recon_chroma[1].fill(0);
  // The picture number also weights the running average: picture 1 is the second one, so avg_y
  // becomes (0 + 48.13) / 2.
  img->pic_number = 1;
  compute_snr(snr, img);
  EXPECT_NEAR(snr->cur_y, 10 * std::log10(65025.0), 1e-4);
  EXPECT_TRUE(std::isinf(snr->cur_u));
  EXPECT_NEAR(snr->avg_y, (0 + 10 * std::log10(65025.0)) / 2, 1e-4);

  // A lossless picture keeps the previous picture's values.
  pic->recon_luma.fill(0);
  img->pic_number = 2;
  compute_snr(snr, img);
  EXPECT_NEAR(snr->cur_y, 10 * std::log10(65025.0), 1e-4);
  free_global_buffers();
}

TEST(EncoderPicture, TablesAndBuffersOfAQcifRun) {
  ResetEncoder();
  SetQcifSettings();
  init_img();
  EXPECT_EQ(img->ref_slot_count, 1);
  // A magnitude v above 0 takes 2 * floor(log2 v) + 3 bits and zero takes one. The length
  // therefore steps from 17 to 19 between 255 and 256.
  const int lengths[] = {1, 3, 5, 5, 7};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(img->mv_code_length[i], lengths[i]);
  EXPECT_EQ(img->mv_code_length[255], 17);
  EXPECT_EQ(img->mv_code_length[256], 19);
  EXPECT_EQ(img->mv_code_length[511], 19);
  EXPECT_EQ(img->square_table[255], 65025);
  EXPECT_EQ(img->block_type_bits[6], 5);
  EXPECT_EQ(img->mb_data.size(), 99u);
  EXPECT_TRUE(img->intra_mb.empty());
  // The first index runs across the picture and the second down: 176 / 4 + 2 = 46 and 144 / 4 + 2
  // = 38, a border entry on each side.
  EXPECT_EQ(img->intra_mode_map.rows(), 46);
  EXPECT_EQ(img->intra_mode_map.cols(), 38);
  EXPECT_EQ(img->intra_mode_map[0][0], 0);
  EXPECT_EQ(img->intra_mode_map[45][0], -1);
  EXPECT_EQ(img->intra_mode_map[0][37], -1);
  EXPECT_EQ(img->intra_mode_map[1][1], 0);

  get_mem4global_buffers();
  EXPECT_EQ(refpic->ref_luma_up.planes(), 2);
  // 608 = 4 * 144 + 32 and 736 = 4 * 176 + 32.
  EXPECT_EQ(refpic->ref_luma_up[1].rows(), 608);
  EXPECT_EQ(refpic->ref_luma_up[1].cols(), 736);
  EXPECT_EQ(refpic->mcef.size(), 2u);
  EXPECT_EQ(refpic->Refbuf11.size(), 1u);
  // Without B pictures and simulated decoders, their arrays stay empty; the second allocation
  // below turns both on.
  EXPECT_TRUE(pic->fwd_mv.empty());
  EXPECT_TRUE(pic->fwd_ref_index_map.empty());
  EXPECT_TRUE(simdec->dec_luma.empty());
  EXPECT_TRUE(simdec->decref.empty());
  // 176 / 4 = 44 block columns plus 4 extra, which is why vectors are addressed at column + 4.
  EXPECT_EQ(pic->block_mv[1].cols(), 48);
  free_global_buffers();

  inp->NumberBFrames = 1;
  inp->RDOptimization = 2;
  inp->NumberOfDecoders = 3;
  // Buffer sizes follow the settings at the time of this call, so the earlier set is freed before
  // the settings change.
  get_mem4global_buffers();
  EXPECT_EQ(pic->fwd_mv.planes(), 2);
  EXPECT_EQ(pic->bwd_ref_index_map.rows(), 36);
  EXPECT_EQ(simdec->dec_luma.planes(), 3);
  EXPECT_EQ(simdec->decref.size(), 3u);
  EXPECT_EQ(simdec->decref[2].planes(), 2);
  EXPECT_EQ(simdec->loss_map.cols(), 11);
  free_global_buffers();
  free_img();
}

TEST(EncoderPicture, FileSummaryListsTheReconstructionOnlyWhenOpen) {
  ResetEncoder();
  SetQcifSettings();
  std::snprintf(inp->OutputFile, sizeof inp->OutputFile, "out.26l");
  std::snprintf(inp->ReconFile, sizeof inp->ReconFile, "rec.yuv");
  testing::internal::CaptureStdout();
  print_file_summary();
  const std::string without = testing::internal::GetCapturedStdout();
  EXPECT_EQ(std::count(without.begin(), without.end(), '\n'), 7);
  EXPECT_NE(without.find(" Output H.26L bitstream            : out.26l \n"), std::string::npos);
  EXPECT_EQ(without.find("rec.yuv"), std::string::npos);

  // An open handle, not the name in ReconFile, decides whether the line is printed; any open
  // stream will do, and the temporary file vanishes when closed.
  files->recon_fp.reset(std::tmpfile());
  testing::internal::CaptureStdout();
  print_file_summary();
  const std::string with = testing::internal::GetCapturedStdout();
  EXPECT_NE(with.find(" Output YUV file(debug)            : rec.yuv \n"), std::string::npos);
  EXPECT_NE(with.find(" Frame   Bit/pic   QP   SnrY    SnrU    SnrV    Time(ms) IntraMBs\n"), std::string::npos);
  files->recon_fp.reset();
}

TEST(EncoderScanSignal, DeltaThresholdValuesAndTheirAllowances) {
  struct Case {
    int flag, qp, value;
  };
  // Flag 0 gives min(qp - 24, 0) and flag 1 gives max(qp - 23, 0): QP 23 with flag 0 is -1, QP 31
  // with flag 1 is 8.
  const Case cases[] = {{0, 23, -1}, {1, 24, 1}, {1, 31, 8}, {0, 0, -24}, {1, 10, 0}, {0, 30, 0}};
  for (const Case& c : cases) EXPECT_EQ(DeltaThresholdValue(c.flag, c.qp), c.value) << c.flag << "/" << c.qp;
  // From QP 8 up each allowance is the codeword length of the value.
  for (int flag = 0; flag <= 1; ++flag)
    for (int qp = 8; qp < 32; ++qp) {
      int len = 0, info = 0;
      MapSignedValue(DeltaThresholdValue(flag, qp), 0, &len, &info);
      // The table holds 32 QPs for flag 0, then 32 for flag 1, so flag 1 at QP 24 is entry 56.
      EXPECT_EQ(DeltaThresholdBitsTable[qp + 32 * flag], len) << flag << "/" << qp;
    }
  // Indices below 32 belong to flag 0, so this pins only that flag's entries, at the QPs the loop
  // above leaves out.
  for (int qp = 0; qp < 8; ++qp) EXPECT_EQ(DeltaThresholdBitsTable[qp], 9);
}
