// Motion vector prediction, neighbour availability and the SP copy of the
// decoder's macroblock reconstruction.
#include <gtest/gtest.h>

#include "common/mv_predict.h"
#include "decoder/block_ops.h"
#include "decoder/deblock.h"
#include "decoder/global.h"
#include "decoder/image.h"
#include "decoder/macroblock.h"
#include "deblock_adapter_cases.h"
#include "decoder_test_stream.h"

using namespace dec;

TEST(DecoderMbRecon, MotionVectorPredictionRulesOnTheDecodersVectorArray) {
  // Three macroblocks by two of 4x4 blocks; the current macroblock is the
  // lower middle one (block columns 4..7, rows 4..7). The decoder's array is
  // [column + 4][row][x, y, picture].
  Array2D<int> refs;
  Array3D<int> mv;
  h26l::get_mem2Dint(refs, 8, 12);
  h26l::get_mem3Dint(mv, 16, 8, 3);
  refs.fill(-1);
  auto set = [&](int col, int row, int ref, int x, int y) {
    refs[row][col] = ref;
    mv[col + 4][row][0] = x;
    mv[col + 4][row][1] = y;
    mv[col + 4][row][2] = 77;  // the picture entry is not a component
  };
  set(3, 4, 0, 5, 1);     // A of blocks at the left edge
  set(4, 3, 0, 9, -3);    // B of blocks at the upper edge
  set(8, 3, 1, -2, 7);    // C of a 16x16 block
  set(3, 3, 0, 20, 20);   // D
  set(5, 4, 1, -8, 2);    // left half of the upper 8x4 pair, already decoded
  set(6, 3, 1, 4, 4);     // B of the right 8x4 block

  const h26l::MbAvailability all{true, true, true, true};
  struct Case {
    const char* what;
    int ref, x, y, w, h;  // in samples inside the macroblock
    h26l::MbAvailability nb;
    int expected[2];
  };
  const Case cases[] = {
      {"median when two neighbours share the reference", 0, 0, 0, 16, 16, all, {5, 1}},
      {"the one neighbour with the reference", 1, 0, 0, 16, 16, all, {-2, 7}},
      {"upper 16x8 takes B", 0, 0, 0, 16, 8, all, {9, -3}},
      {"8x4 on the right takes A whatever its reference", 0, 8, 0, 8, 4, all, {-8, 2}},
      {"D stands in for C without the upper-right macroblock", 0, 0, 0, 16, 16, {true, true, true, false}, {9, 1}},
      {"A alone without B, C and D", 1, 0, 0, 16, 16, {true, false, false, false}, {5, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int pred[2] = {99, 99};
    h26l::PredictMotionVector(pred, refs, h26l::MvFieldRef::ColumnMajor(mv), c.ref, 4, 4, c.x, c.y, c.w, c.h, c.nb);
    EXPECT_EQ(pred[0], c.expected[0]);
    EXPECT_EQ(pred[1], c.expected[1]);
  }
}

TEST(DecoderMbRecon, MedianOfVectorsAtTheEndsOfTheIntRange) {
  // Vectors read from a stream may lie anywhere in the int range; the median
  // is the middle one, formed without a sum.
  Array2D<int> refs;
  Array3D<int> mv;
  h26l::get_mem2Dint(refs, 8, 12);
  h26l::get_mem3Dint(mv, 16, 8, 3);
  const int big = 2147483647, small = -2147483647 - 1;
  const int values[3][2] = {{big, small}, {big - 1, small + 1}, {small, big}};
  const int blocks[3][2] = {{3, 4}, {4, 3}, {8, 3}};  // A, B, C of the 16x16 block at (4, 4)
  for (int k = 0; k < 3; ++k) {
    mv[blocks[k][0] + 4][blocks[k][1]][0] = values[k][0];
    mv[blocks[k][0] + 4][blocks[k][1]][1] = values[k][1];
  }
  int pred[2];
  h26l::PredictMotionVector(pred, refs, h26l::MvFieldRef::ColumnMajor(mv), 0, 4, 4, 0, 0, 16, 16,
                            h26l::MbAvailability{true, true, true, true});
  EXPECT_EQ(pred[0], big - 1);
  EXPECT_EQ(pred[1], small + 1);
}

TEST(DecoderMbRecon, SpCopyOfAFlatPredictionAtQp0KeepsItsValue) {
  const dec_test::DecoderStateReset fresh;  // the picture buffers are released at the end
  ASSERT_GT(h26l::get_mem2D(buffers.recon_luma, 16, 16), 0);
  ImageState img;
  img.qp_sp = 0;
  for (const int v : {0, 1, 77, 128, 254, 255}) {
    for (auto& column : img.pred_block)
      for (int& p : column) p = v;
    copy_luma4x4_sp(&img, 4, 8);
    for (int y = 8; y < 12; ++y)
      for (int x = 4; x < 8; ++x) EXPECT_EQ(buffers.recon_luma[y][x], v) << x << "," << y;
  }
}

TEST(DecoderMbRecon, ConstrainedIntraHidesAnInterLeftNeighbour) {
  ImageState img;
  img.width = 32;
  img.height = 16;
  img.mb_count = 2;
  img.constrained_intra = 1;
  img.mb_data.assign(2, MacroblockData{});
  img.slice_numbers.assign(2, 0);
  img.intra_mb.assign(2, 1);
  h26l::get_mem2Dint(img.intra_mode_map, 10, 6);
  img.mb_data[0].slice_index = 0;
  img.slice_index = 0;
  img.current_mb_nr = 1;

  BeginMacroblock(&img);  // left neighbour intra: linked, map untouched
  EXPECT_EQ(img.mb_data[1].neighbours[1][0], &img.mb_data[0]);
  EXPECT_EQ(img.intra_mode_map[4][1], 0);

  img.intra_mb[0] = 0;  // now inter
  BeginMacroblock(&img);
  EXPECT_EQ(img.mb_data[1].neighbours[1][0], nullptr);
  for (int y = 1; y <= 4; ++y) EXPECT_EQ(img.intra_mode_map[4][y], -1) << y;
  EXPECT_EQ(img.mb_data[1].neighbours[1][1], &img.mb_data[1]);
}

TEST(DecoderMbRecon, FilterStepsOnStoredVectorUnitsAcrossASliceBorder) {
  // The encoder's test on the decoder's records: deblock_adapter_cases.h.
  const dec_test::DecoderStateReset fresh;  // the picture buffers are released at the end
  ASSERT_GT(h26l::get_mem2D(buffers.recon_luma, 16, 32), 0);
  ASSERT_GT(h26l::get_mem3D(buffers.recon_chroma, 2, 8, 16), 0);
  ASSERT_GT(h26l::get_mem2Dint(buffers.ref_index_map, 4, 8), 0);
  for (const int resolution : {0, 1})
    for (const deblock_adapter_test::StepCase& c : deblock_adapter_test::kStepCases) {
      SCOPED_TRACE(testing::Message() << "resolution " << resolution << " step (" << c.dx << "," << c.dy
                                      << ") reference " << c.other_ref);
      ImageState img;
      img.width = 32;
      img.height = 16;
      img.mb_count = 2;
      img.pic_type = kPicP;
      img.mv_resolution = resolution;
      h26l::get_mem3Dint(img.block_mv, 12, 4, 3);
      img.mb_data.assign(2, MacroblockData{});
      for (int n : {0, 1}) {
        img.mb_data[static_cast<std::size_t>(n)].slice_index = n;
        img.mb_data[static_cast<std::size_t>(n)].qp = 20;
      }
      deblock_adapter_test::FillTwoFlatMacroblocks(buffers.recon_luma, buffers.recon_chroma);
      for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 8; ++col) {
          img.block_mv[col + 4][row][0] = col < 4 ? 0 : c.dx;
          img.block_mv[col + 4][row][1] = col < 4 ? 0 : c.dy;
          buffers.ref_index_map[row][col] = col < 4 ? c.other_ref : 0;
        }
      img.current_mb_nr = 1;
      img.mb_col = 1;
      img.blk_col = 4;
      img.pel_col = 16;
      img.chroma_col = 8;
      deblock_mb(&img);
      deblock_adapter_test::ExpectMacroblockEdge(buffers.recon_luma, buffers.recon_chroma, c.filtered);
      if (HasFatalFailure()) return;
    }
}
