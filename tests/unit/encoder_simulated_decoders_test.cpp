// The simulated lossy decoders: the loss generator and its patterns, the
// per-picture concealment and reference store, the candidates rebuilt in
// each decoder and the distortion measured there, and a whole I picture
// whose decoders, without losses, hold exactly the reconstruction.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/interpolation.h"
#include "encoder/buffers.h"
#include "encoder/config.h"
#include "encoder/macroblock.h"
#include "encoder/mode_decision.h"
#include "encoder/motion_search.h"
#include "encoder/picture.h"
#include "encoder/rdopt.h"
#include "encoder/sequence.h"
#include "encoder/simulated_decoders.h"
#include "encoder_test_support.h"
#include "motion_test_support.h"

using namespace enc;
using namespace enc_test;

namespace {

// A QCIF picture with `decoders` simulated decoders losing `loss_rate`
// percent, at macroblock 0.
void SetUpDecoders(int decoders, int loss_rate, int slice_mode = 0, int resolution = 0, int pic_type = kPPicture) {
  PictureSetup setup;
  setup.rd = 2;
  setup.decoders = decoders;
  setup.loss_rate = loss_rate;
  setup.slice_mode = slice_mode;
  setup.slice_argument = 11;
  setup.resolution = resolution;
  setup.pic_type = pic_type;
  setup.refs = 2;
  SetUpCodingPicture(setup);
  img->mv_clip_x = 4 * img->width - 1;
  img->mv_clip_y = 4 * img->height - 1;
}

// Which macroblocks of a stored picture hold `lost_value` throughout.
std::string FlatMacroblocks(const Array2D<byte>& picture, int lost_value) {
  std::string map;
  for (int mb = 0; mb < 99; ++mb) {
    bool flat = true;
    for (int j = 0; j < 16; ++j)
      for (int i = 0; i < 16; ++i) flat = flat && picture[16 * (mb / 11) + j][16 * (mb % 11) + i] == lost_value;
    map += flat ? '0' : '1';
  }
  return map;
}

std::string MapText(const Array2D<byte>& map) {
  std::string text;
  for (int row = 0; row < 9; ++row)
    for (int column = 0; column < 11; ++column) text += map[row][column] ? '1' : '0';
  return text;
}

TEST(EncoderSimulatedDecoders, LossDrawsAndPatterns) {
  SetUpDecoders(1, 20);
  for (int expected : {41, 18467, 6334, 26500}) EXPECT_EQ(next_loss_draw(), expected);

  // 41 and 6334 are below 20 % of 32767, 18467 and 26500 above: macroblocks
  // 0 and 2 are lost, 1 and 3 received.
  SetUpDecoders(1, 20);
  draw_loss_pattern(simdec->loss_map);
  EXPECT_EQ(MapText(simdec->loss_map).substr(0, 4), "0101");

  // One draw per slice of 11 macroblocks: 41 loses the first row, 18467
  // keeps the second, each row whole.
  SetUpDecoders(1, 50, 1);
  for (int mb = 0; mb < 99; ++mb) img->mb_data[static_cast<std::size_t>(mb)].slice_index = mb / 11;
  draw_loss_pattern(simdec->loss_map);
  const std::string slices = MapText(simdec->loss_map);
  EXPECT_EQ(slices.substr(0, 22), std::string(11, '0') + std::string(11, '1'));
  for (int row = 0; row < 9; ++row)
    EXPECT_EQ(slices.substr(11 * row, 11), std::string(11, slices[11 * row])) << row;

  // Without losses every macroblock arrives, and the draws still take place.
  SetUpDecoders(1, 0);
  draw_loss_pattern(simdec->loss_map);
  EXPECT_EQ(MapText(simdec->loss_map), std::string(99, '1'));
  EXPECT_NE(simdec->random_state, 1u);
}

TEST(EncoderSimulatedDecoders, UpdateConcealsStoresAndSkipsBPictures) {
  SetUpDecoders(3, 20, 0, 0, kIPicture);
  img->pic_number = 0;
  for (int k = 0; k < 3; ++k) simdec->dec_luma[k].fill(50);
  update_decoders();
  // Picture 0: lost macroblocks are flat 127, the others keep the picture;
  // decoder 0 lost 0 and 2; the decoders draw one after another, so their
  // patterns differ.
  std::string patterns[3];
  for (int k = 0; k < 3; ++k) {
    const Array2D<byte>& stored = simdec->decref[static_cast<std::size_t>(k)][0];
    patterns[k] = FlatMacroblocks(stored, 127);
    std::string received = patterns[k];
    for (char& c : received) c = c == '0' ? '1' : '0';
    EXPECT_EQ(FlatMacroblocks(stored, 50), received) << k;
    // The upsampled reference follows the stored picture.
    const h26l::ConstPlane up = simdec->decref_up[static_cast<std::size_t>(k)][0];
    EXPECT_EQ(h26l::GetQuarterPelSample(up, 4 * 40, 4 * 150), stored[40][150]) << k;
  }
  EXPECT_EQ(patterns[0].substr(0, 4), "0101");
  EXPECT_EQ(patterns[2], MapText(simdec->loss_map));
  EXPECT_NE(patterns[0], patterns[1]);
  EXPECT_NE(patterns[1], patterns[2]);

  // Picture 1: a lost macroblock takes the co-located samples of the
  // decoder's picture 0, a received one keeps the new picture.
  img->pic_type = kPPicture;
  img->pic_number = 1;
  for (int k = 0; k < 3; ++k) simdec->dec_luma[k].fill(60);
  update_decoders();
  const std::string lost_in_1 = MapText(simdec->loss_map);  // the last decoder's
  const Array2D<byte>& picture0 = simdec->decref[2][0];
  const Array2D<byte>& picture1 = simdec->decref[2][1];
  for (int mb = 0; mb < 99; ++mb) {
    const int y = 16 * (mb / 11) + 5, x = 16 * (mb % 11) + 7;
    EXPECT_EQ(picture1[y][x], lost_in_1[static_cast<std::size_t>(mb)] == '0' ? picture0[y][x] : 60) << mb;
  }

  // A B picture draws its losses but stores nothing.
  std::vector<std::vector<byte>> before;
  for (const auto& planes : simdec->decref)
    for (int s = 0; s < planes.planes(); ++s) before.emplace_back(planes[s].data(), planes[s].data() + planes[s].size());
  const std::uint32_t state = simdec->random_state;
  img->pic_type = kBPicture;
  for (int k = 0; k < 3; ++k) simdec->dec_luma[k].fill(200);
  update_decoders();
  std::size_t i = 0;
  for (const auto& planes : simdec->decref)
    for (int s = 0; s < planes.planes(); ++s, ++i)
      EXPECT_EQ(std::memcmp(before[i].data(), planes[s].data(), before[i].size()), 0) << i;
  std::uint32_t expected = state;
  for (int n = 0; n < 3 * 99; ++n) expected = expected * 214013u + 2531011u;
  EXPECT_EQ(simdec->random_state, expected);
}

// Decoder 0 holds the encoder's own reference picture, decoder 1 a flat
// one; the current macroblock (1, 1) of P picture 1 is coded as a 16x16
// candidate with a vector inside the picture and a residual.
struct CandidateCase {
  int resolution;
  int mv_x, mv_y;
};

void CodeInterCandidate(const CandidateCase& c) {
  SetUpDecoders(2, 0, 0, c.resolution, kIPicture);
  const Array2D<byte> reference = motion_test::SmoothPicture(176, 144);
  simdec->dec_luma[0].copy_from(reference);
  simdec->dec_luma[1].fill(90);
  update_decoders();  // picture 0, no losses
  motion_test::StoreReference(0, reference);

  img->pic_type = kPPicture;
  img->pic_number = 1;
  MoveToMacroblock(12);
  BeginMacroblock();
  const Array2D<byte> source = motion_test::SmoothPicture(176, 144, 0.7);
  pic->orig_luma.copy_from(source);
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i) {
      pic->block_mv[0][img->blk_row + j][img->blk_col + i + 4] = c.mv_x;
      pic->block_mv[1][img->blk_row + j][img->blk_col + i + 4] = c.mv_y;
    }
  img->mb_ref_slot = 0;
  CodeLumaResidualP();
  keep_decoder_residual();
}

TEST(EncoderSimulatedDecoders, CandidatesRebuiltInEachDecoder) {
  for (const CandidateCase& c : {CandidateCase{0, 5, -3}, CandidateCase{0, -16, 22}, CandidateCase{1, 11, -7},
                                 CandidateCase{1, -32, 45}}) {
    const std::string name = "resolution " + std::to_string(c.resolution) + " vector " + std::to_string(c.mv_x) +
                              "," + std::to_string(c.mv_y);
    CodeInterCandidate(c);
    ASSERT_NE(CurrentMacroblock().cbp, 0) << name;  // a residual to carry over

    // The decoder with the encoder's reference rebuilds the reconstruction;
    // the other adds the same residual to its own prediction.
    int sums[2] = {0, 0};
    for (int k = 0; k < 2; ++k) simulate_decoder_mb(k, 1, 0);
    for (int j = 0; j < 16; ++j)
      for (int i = 0; i < 16; ++i) {
        const int y = img->pel_row + j, x = img->pel_col + i;
        EXPECT_EQ(simdec->dec_mb_luma[0][y][x], pic->recon_luma[y][x]) << name << " " << j << " " << i;
        const int own = h26l::clip_sample(90 + pic->recon_luma[y][x] - img->pred_block[i][j]);
        EXPECT_EQ(simdec->dec_mb_luma[1][y][x], own) << name << " " << j << " " << i;
        for (int k = 0; k < 2; ++k) {
          const int d = simdec->dec_mb_luma[k][y][x] - pic->orig_luma[y][x];
          sums[k] += d * d;
        }
      }
    EXPECT_EQ(simulated_luma_distortion(1, 0), (sums[0] + sums[1]) / 2) << name;

    // The copy candidate is each decoder's co-located picture; intra and
    // B candidates are taken as the encoder reconstructed them.
    simulate_decoder_mb(0, kRDCopy, 0);
    simulate_decoder_mb(1, kRDCopy, 0);
    EXPECT_EQ(simdec->dec_mb_luma[0][20][30], simdec->decref[0][0][20][30]) << name;
    EXPECT_EQ(simdec->dec_mb_luma[1][20][30], 90) << name;
    pic->recon_luma[20][30] = 7;
    simulate_decoder_mb(1, kRDIntra4x4, 0);
    EXPECT_EQ(simdec->dec_mb_luma[1][20][30], 7) << name;
    img->pic_type = kBPicture;
    simulate_decoder_mb(1, 1, 0);
    EXPECT_EQ(simdec->dec_mb_luma[1][20][30], 7) << name;
  }
}

TEST(EncoderSimulatedDecoders, VectorsOutsideThePictureClampEachPosition) {
  for (int resolution : {0, 1}) {
    CodeInterCandidate({resolution, 0, 0});
    const h26l::ConstPlane up = simdec->decref_up[0][0];
    const Array2D<byte>& full = simdec->decref[0][0];
    const int unit = resolution == 1 ? 8 : 4;
    // Far above and left: the corner sample.
    get_decoder_ref_block(up, 0, 0, -1000, -1000, simdec->dec_block);
    EXPECT_EQ(simdec->dec_block[3][3], full[0][0]) << resolution;
    // Far below and right: the last position of the picture, which with
    // quarter samples is the mean of four copies of the corner sample.
    get_decoder_ref_block(up, 35, 43, 1000, 1000, simdec->dec_block);
    EXPECT_EQ(simdec->dec_block[0][0], resolution == 1 ? h26l::GetEighthPelSample(up, 8 * 144 - 1, 8 * 176 - 1)
                                                       : full[143][175])
        << resolution;
    // A block straddling the left edge by half a sample repeats column 0 at
    // its first position and reads the sub-sample value of its second.
    get_decoder_ref_block(up, 2, 0, -unit / 2 - unit, 0, simdec->dec_block);
    EXPECT_EQ(simdec->dec_block[1][0], full[9][0]) << resolution;
    EXPECT_EQ(simdec->dec_block[1][1], full[9][0]) << resolution;
    const int sub = resolution == 1 ? h26l::GetEighthPelSample(up, 8 * 9, 4) : h26l::GetQuarterPelSample(up, 4 * 9, 2);
    EXPECT_EQ(simdec->dec_block[1][2], sub) << resolution;
  }
}

// Codes the first picture of a configuration in-process with the encoder's
// own start-up; returns with its buffers in place.
void CodeFirstPicture(const std::string& settings) {
  FILE* cfg = std::fopen("encoder.cfg", "w");
  std::fprintf(cfg,
               "InputFile = \"%s\" SourceWidth = 176 SourceHeight = 144 FramesToBeEncoded = 1 "
               "NumberofLeakyBuckets = 2 QPFirstFrame = 28 SearchRange = 16 NumberRefereceFrames = 1 "
               "OutputFile = \"test.26l\" LeakyBucketParamFile = \"leaky.cfg\" %s\n",
               qcif_fixture(), settings.c_str());
  std::fclose(cfg);
  char program[] = "encoder";
  char* argv[] = {program};
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();  // the missing side files of the scan choice
  start_encoder(1, argv);
  run_sequence_loop(code_picture);
  testing::internal::GetCapturedStderr();
  testing::internal::GetCapturedStdout();
}

// Without losses the decoders' picture 0 is the encoder's, deblocking
// included, also where slices of a byte budget code macroblocks again.
TEST(EncoderSimulatedDecoders, WithoutLossesPictureZeroIsTheReconstruction) {
  ScratchDir scratch("simulated_decoders_picture0");
  for (const char* settings :
       {"RDOptimization = 2 NumberOfDecoders = 2 LossRate = 0",
        "RDOptimization = 2 NumberOfDecoders = 2 LossRate = 0 SliceMode = 2 SliceArgument = 60"}) {
    CodeFirstPicture(settings);
    for (int k = 0; k < 2; ++k) {
      const Array2D<byte>& stored = simdec->decref[static_cast<std::size_t>(k)][0];
      EXPECT_EQ(std::memcmp(stored.data(), refpic->Refbuf11[0].data(), stored.size()), 0) << settings << " " << k;
    }
    ResetEncoder();
  }
}

}  // namespace
