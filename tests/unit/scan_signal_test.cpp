// The "DELTA THRESHOLD" signal between the main encoder and the main
// decoder: the encoder's codewords, the decoder giving back the encoder's
// choice for every scan and quantiser, and the luma blocks the decoder reads
// with the slice's scan.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/quant_tables.h"
#include "common/transform.h"
#include "common/uvlc.h"
#include "common/uvlc_tables.h"
#include "decoder/bitstream.h"
#include "decoder/erc.h"
#include "decoder/macroblock.h"
#include "decoder/scan_hooks.h"
#include "decoder_test_stream.h"
#include "encoder/scan_choice.h"
#include "encoder/scan_hooks.h"
#include "encoder_test_support.h"

namespace {

// The codeword the main encoder writes after the slice header of picture 0,
// slice 0 at quantiser qp with the table entry flag, as '0'/'1'.
std::string EncoderSignal(int flag, int qp) {
  enc_test::PictureSetup setup;
  setup.pic_type = 0;
  setup.qp = qp;
  enc_test::SetUpCodingPicture(setup);
  enc::ScanChoiceTable[0][0] = flag;
  const int bits = enc::write_slice_scan_signal();
  enc::ScanChoiceTable[0][0] = 0;
  return enc_test::Bits(*enc::img->currSlice->partitions[0].bitstream, bits);
}

std::vector<dec::byte> Packed(const std::string& bits) {
  dec_test::BitWriter w;
  for (char b : bits) w.raw_bits({b == '1' ? 1 : 0});
  return w.bytes();
}

// A QCIF I slice at quantiser qp whose header ends with delta_threshold.
dec_test::SliceSpec IntraSlice(int qp, int delta_threshold) {
  dec_test::SliceSpec s = dec_test::intra_qcif(0, 0);
  s.first_mb = 0;
  s.slice_quant = 31 - qp;
  s.delta_threshold = delta_threshold;
  return s;
}

// The decoder set up on the first slice of stream as decode_picture does,
// its "DELTA THRESHOLD" read.
class FirstSlice : public dec_test::DecoderRun {
 public:
  explicit FirstSlice(const std::vector<dec::byte>& stream, int symbol_mode = 0) : DecoderRun(stream, symbol_mode) {
    dec::select_slice_readers(&img, &inp);
    EXPECT_EQ(dec::read_next_slice(&img, &inp), dec::kNewPicture);
    const int before = img.currSlice->partitions[0].bitstream->bit_offset;
    dec::read_slice_scan_signal(&img, &inp);
    bits_read = img.currSlice->partitions[0].bitstream->bit_offset - before;
  }
  bool double_scan() const { return img.currSlice->double_scan != 0; }
  int bits_read = 0;
};

}  // namespace

TEST(ScanSignal, TheEncodersDeltaThresholdCodewords) {
  const struct {
    int flag, qp;
    const char* bits;
  } cases[] = {
      {0, 23, "011"}, {1, 24, "001"}, {1, 31, "000000001"}, {0, 0, "01000000011"}, {1, 10, "1"}, {0, 30, "1"},
  };
  for (const auto& c : cases) EXPECT_EQ(EncoderSignal(c.flag, c.qp), c.bits) << c.flag << "/" << c.qp;
}

TEST(ScanSignal, TheDecoderDerivesTheEncodersChoiceForEveryScanAndQuantiser) {
  for (int flag = 0; flag <= 1; ++flag)
    for (int qp = 0; qp < 32; ++qp) {
      SCOPED_TRACE(testing::Message() << "flag " << flag << " QP " << qp);
      const int value = enc::DeltaThresholdValue(flag, qp);
      // The encoder's codeword is the signed codeword of the value ...
      dec_test::BitWriter expected;
      expected.se(value);
      EXPECT_EQ(Packed(EncoderSignal(flag, qp)), expected.bytes());
      // ... from which the decoder takes the encoder's scan.
      FirstSlice slice(dec_test::slice_bytes(IntraSlice(qp, value)));
      EXPECT_EQ(slice.double_scan(), flag == 1);
    }
}

TEST(ScanSignal, ACabacSliceCarriesNoSignalAndTakesTheDoubleScanBelowQp24) {
  for (int qp : {23, 24}) {
    dec_test::SliceSpec spec = IntraSlice(qp, 0);
    spec.cabac = true;
    FirstSlice slice(dec_test::slice_bytes(spec), 1);
    EXPECT_EQ(slice.bits_read, 0) << qp;
    EXPECT_EQ(slice.double_scan(), qp < 24) << qp;
  }
}

TEST(ScanSignal, TheDecoderAppliesTheSlicesScanToTheBlocksTheEncoderCodesWithIt) {
  const struct {
    dec::PictureType pic_type;
    h26l::MacroblockClass imod;
    bool follows_slice;
  } cases[] = {
      {dec::kPicI, h26l::kIntra4x4, true},      {dec::kPicI, h26l::kIntra16x16, false},
      {dec::kPicP, h26l::kIntra4x4, true},      {dec::kPicP, h26l::kIntra16x16, false},
      {dec::kPicP, h26l::kInterP, true},        {dec::kPicPMulti, h26l::kInterP, true},
      {dec::kPicSP, h26l::kIntra4x4, true},     {dec::kPicSP, h26l::kIntra16x16, false},
      {dec::kPicSP, h26l::kInterP, false},      {dec::kPicSPMulti, h26l::kInterP, false},
      {dec::kPicB, h26l::kForward, true},       {dec::kPicB, h26l::kBackward, true},
      {dec::kPicB, h26l::kBidirect, true},      {dec::kPicBMulti, h26l::kDirect, true},
      {dec::kPicB, h26l::kIntra4x4, true},      {dec::kPicB, h26l::kIntra16x16, false},
  };
  dec::ImageState img;
  img.currSlice = std::make_unique<dec::Slice>();
  for (const auto& c : cases)
    for (int slice_double = 0; slice_double <= 1; ++slice_double) {
      img.pic_type = c.pic_type;
      img.imod = c.imod;
      img.currSlice->double_scan = slice_double;
      EXPECT_EQ(dec::luma_uses_double_scan(&img), c.follows_slice && slice_double == 1)
          << "picture type " << c.pic_type << " imod " << c.imod << " slice " << slice_double;
    }
}

TEST(ScanSignal, AnInterMacroblockOfASliceMarkedDoubleIsReadWithTheDoubleScan) {
  // A P slice at QP 28 marked double (28 < 5 + 24); macroblock 0 is inter
  // 16x16 at the zero vector with one level 1 after a run of 3 in the first
  // pass of its first luma block.
  dec_test::SliceSpec spec = dec_test::picture(dec::kPicP, 1, 1);
  spec.first_mb = 0;
  spec.size_x = 11;  // the picture size, which a first picture must carry
  spec.size_y = 9;
  spec.delta_threshold = 5;
  dec_test::BitWriter w;
  dec_test::write_slice_header(w, spec);
  w.ue(0);  // no skipped macroblocks
  w.ue(0);  // type 1: 16x16
  w.se(0);
  w.se(0);  // vector difference
  w.ue(static_cast<unsigned>(h26l::CBPCodeTable[1][1]));
  w.se(0);  // delta quantiser
  w.ue(static_cast<unsigned>(h26l::LevelRunCodeNumber(h26l::kLevelRunDoubleScan, 1, 3)));
  for (int list = 0; list < 2 * 4 - 1; ++list) w.ue(0);  // the ends of the two passes of the four blocks
  std::vector<dec::byte> stream = w.bytes();
  stream.insert(stream.end(), {0, 0, 0, 2});

  FirstSlice slice(stream);
  ASSERT_TRUE(slice.double_scan());
  dec::init_picture(&slice.img, &slice.inp);
  dec::ercInit(slice.img.width, slice.img.height, 1);
  slice.img.current_mb_nr = 0;
  slice.img.skip_run = -1;
  dec::ResetElementConcealment();
  dec::BeginMacroblock(&slice.img);
  testing::internal::CaptureStdout();
  EXPECT_EQ(dec::ReadMacroblock(&slice.img, &slice.inp), dec::kMbCoded);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  const dec::MacroblockData& mb = slice.img.mb_data[0];
  EXPECT_EQ(mb.intra_kind, 0);
  EXPECT_EQ(mb.cbp, 1);
  EXPECT_EQ(mb.coded_blocks, 1);
  const h26l::ScanPos at = h26l::DoubleScan[0][3];
  ASSERT_NE(at.x + 4 * at.y, h26l::SingleScan[3].x + 4 * h26l::SingleScan[3].y);
  for (int x = 0; x < 4; ++x)
    for (int y = 0; y < 4; ++y)
      EXPECT_EQ(slice.img.coef[0][0][x][y], x == at.x && y == at.y ? h26l::dequantise(1, 28) : 0) << x << "," << y;
}
