/*
 * Builds slices in memory with chosen header fields, lets the decoder's slice reader parse them,
 * and checks what ends up in the image state and the current slice. Most tests go through one
 * helper, which reads a single slice per call and can hand back the printed text, so consecutive
 * calls on one run walk through the stream and see state left by earlier headers. Accepted values,
 * derived values, refused slices, truncated headers and the fatal exit are covered in turn.
 */
#include <gtest/gtest.h>

#include <string>

#include "decoder/bitstream.h"
#include "decoder/header.h"
#include "decoder_test_stream.h"

using namespace dec;
using namespace dec_test;

namespace {

// Reads the next slice of the run; captures what it prints.
int read_slice(DecoderRun& run, std::string* printed = nullptr) {
  select_slice_readers(&run.img, &run.inp);
  // Only one stdout capture can be active at a time, so a caller must not hold its own capture
  // around this helper.
  testing::internal::CaptureStdout();
  const int r = run.img.currSlice->read_slice(&run.img, &run.inp);
  // Fetching the text also ends the capture, so it has to happen even when the caller passes no
  // string; the output is then dropped.
  const std::string out = testing::internal::GetCapturedStdout();
  if (printed) *printed = out;
  return r;
}

}  // namespace

TEST(DecoderHeader, IntraQcifHeaderSetsSizeQuantiserAndSlice) {
  SliceSpec s = intra_qcif(7, 0);
  s.first_mb = 22;
  DecoderRun run(stream_of({s}));
  ASSERT_EQ(read_slice(run), kNewPicture);
  EXPECT_EQ(run.img.width, 176);
  EXPECT_EQ(run.img.height, 144);
  EXPECT_EQ(run.img.chroma_width, 88);
  EXPECT_EQ(run.img.chroma_height, 72);
  // 176 x 144 samples are 11 x 9 macroblocks, hence 99.
  EXPECT_EQ(run.img.mb_count, 99);
  EXPECT_EQ(run.img.qp, 28);
  EXPECT_EQ(run.img.currSlice->qp, 28);
  EXPECT_EQ(run.img.tr, 7);
  EXPECT_EQ(run.img.currSlice->pic_id, 7);
  EXPECT_EQ(run.img.pic_type, kPicI);
  EXPECT_EQ(run.img.currSlice->first_mb, 22);
}

TEST(DecoderHeader, OnlySpPicturesCarryTheSecondQuantiser) {
  SliceSpec sp = picture(kPicSP, 1, 1);
  // The header carries 31 minus the quantiser: 11 gives qp_sp 20, and the P picture's 31 below
  // gives qp 0.
  sp.sp_slice_quant = 11;
  SliceSpec p = picture(kPicP, 2, 2);
  p.slice_quant = 31;
  DecoderRun run(stream_of({intra_qcif(0, 0), sp, p}));
  read_slice(run);
  ASSERT_EQ(read_slice(run), kNewPicture);
  EXPECT_EQ(run.img.qp_sp, 20);
  EXPECT_EQ(run.img.qp, 28);
  ASSERT_EQ(read_slice(run), kNewPicture);
  EXPECT_EQ(run.img.qp, 0);
  // The P header has no second quantiser, so the value from the SP picture stays in place.
  EXPECT_EQ(run.img.qp_sp, 20);
  EXPECT_EQ(run.img.width, 176);  // P pictures keep the size
}

TEST(DecoderHeader, CabacSlicesEndAtTheirLastMacroblock) {
  SliceSpec whole = intra_qcif(0, 0);
  whole.cabac = true;
  whole.first_mb = 0;
  SliceSpec part = intra_qcif(1, 1);
  part.cabac = true;
  part.first_mb = 22;
  // The coded end counts from first_mb: 22 + 11 gives the 33 expected below.
  part.last_mb = 11;
  DecoderRun run(stream_of({whole, part}), 1);
  ASSERT_EQ(read_slice(run), kNewPicture);
  EXPECT_EQ(run.img.currSlice->last_mb_nr, 99);
  // The arithmetic code starts at the byte after the headers; the decoder
  // has read its first 16 bits.
  EXPECT_EQ(run.img.currSlice->partitions[0].bitstream->byte_offset,
            (run.img.currSlice->partitions[0].bitstream->bit_offset + 7) / 8 + 2);
  ASSERT_EQ(read_slice(run), kNewPicture);
  EXPECT_EQ(run.img.currSlice->last_mb_nr, 33);
}

TEST(DecoderHeader, RefPicIdCountsModulo16AndChangesOnlyOnANewValue) {
  DecoderRun run(stream_of({intra_qcif(0, 5), picture(kPicP, 1, 17), picture(kPicB, 2, 17)}));
  read_slice(run);
  EXPECT_EQ(run.img.ref_pic_id, 5);
  EXPECT_TRUE(run.img.ref_pic_id_changed);
  read_slice(run);
  // 17 modulo 16 is 1. The B picture repeats 17, so the third read must leave both stored ids
  // alone and clear the changed flag.
  EXPECT_EQ(run.img.ref_pic_id, 1);
  EXPECT_EQ(run.img.prev_ref_pic_id, 5);
  EXPECT_TRUE(run.img.ref_pic_id_changed);
  read_slice(run);
  EXPECT_EQ(run.img.ref_pic_id, 1);
  EXPECT_EQ(run.img.prev_ref_pic_id, 5);
  EXPECT_FALSE(run.img.ref_pic_id_changed);
}

// Each bad header is refused with a message, leaves the stored state as it
// was, and the reader goes on with the following slice (tr 9).
TEST(DecoderHeader, UntrustedHeaderValuesRefuseTheSlice) {
  struct Case {
    const char* what;
    SliceSpec bad;
    bool after_first_picture;
  };
  SliceSpec quant = picture(kPicP, 4, 1);
  // One past the largest value: 31 - 32 would be a quantiser of -1.
  quant.slice_quant = 32;
  SliceSpec sp_quant = picture(kPicSP, 4, 1);
  sp_quant.sp_slice_quant = 40;
  SliceSpec zero_size = intra_qcif(4, 1);
  zero_size.size_x = 0;
  zero_size.size_y = 9;
  SliceSpec huge = intra_qcif(4, 1);
  huge.size_x = kMaxPictureSideMbs + 1;
  SliceSpec changed = intra_qcif(4, 1);
  // 22 x 18 is a size in range on its own; it is refused because the first picture was 11 x 9.
  changed.size_x = 22;
  changed.size_y = 18;
  SliceSpec unknown_type = picture(7, 4, 1);
  SliceSpec first_mb = picture(kPicP, 4, 1);
  // Macroblocks are numbered 0 to 98, so 99 is the first number outside the picture.
  first_mb.first_mb = 99;
  const Case cases[] = {
      {"SH SliceQuant", quant, true},
      {"SH SP SliceQuant", sp_quant, true},
      {"out of range", zero_size, true},
      {"out of range", huge, true},
      {"differs", changed, true},
      {"without size", picture(kPicP, 4, 1), false},
      {"unknown picture type", unknown_type, true},
      {"SH FirstMBInSlice", first_mb, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SliceSpec next = picture(kPicP, 9, 2);
    if (!c.after_first_picture) next = intra_qcif(9, 2);
    DecoderRun run(c.after_first_picture ? stream_of({intra_qcif(0, 0), c.bad, next}) : stream_of({c.bad, next}));
    if (c.after_first_picture) {
      ASSERT_EQ(run.decode_picture(), 2);
    }
    const int qp_before = run.img.qp;
    std::string printed;
    // A single call covers both slices: the reader drops the bad one and returns with the next,
    // which is why tr is 9 and not 4.
    const int r = read_slice(run, &printed);
    EXPECT_NE(printed.find("Slice refused"), std::string::npos) << printed;
    EXPECT_NE(printed.find(c.what), std::string::npos) << printed;
    EXPECT_EQ(r, kNewPicture);
    EXPECT_EQ(run.img.tr, 9);
    EXPECT_EQ(run.img.width, 176);
    EXPECT_EQ(run.img.qp, c.after_first_picture ? qp_before : 28);
    EXPECT_EQ(run.img.ref_pic_id, 2);
    // The refused slice carried id 1. Had it been stored, the previous id would be 1 instead of
    // the first picture's 0 or the initial -1.
    EXPECT_EQ(run.img.prev_ref_pic_id, c.after_first_picture ? 0 : -1);
  }
}

TEST(DecoderHeader, ACabacSliceEndBeyondThePictureIsRefused) {
  SliceSpec bad = intra_qcif(0, 0);
  bad.cabac = true;
  bad.first_mb = 90;
  // 90 + 10 is 100, one more than the 99 macroblocks. No slice follows, so the read ends at the
  // end of the stream.
  bad.last_mb = 10;
  DecoderRun run(stream_of({bad}), 1);
  std::string printed;
  EXPECT_EQ(read_slice(run, &printed), kEndOfStream);
  EXPECT_NE(printed.find("SH Last MB in Slice"), std::string::npos);
}

TEST(DecoderHeader, FieldsThatRunPastTheSliceReadAsZero) {
  // Start code, temporal reference type and temporal reference only: every
  // further field runs into the next start code and reads as 0.
  BitWriter w;
  w.ue(kStartCodeNumber);
  w.ue(0);
  w.ue(6);
  const std::vector<byte> cut = w.bytes();
  std::vector<byte> stream = slice_bytes(intra_qcif(5, 3));
  stream.insert(stream.end(), cut.begin(), cut.end());
  const std::vector<byte> last = slice_bytes(picture(kPicP, 7, 4));
  stream.insert(stream.end(), last.begin(), last.end());
  DecoderRun run(stream);
  ASSERT_EQ(read_slice(run), kNewPicture);
  EXPECT_EQ(read_slice(run), kNewPicture);
  EXPECT_EQ(run.img.tr, 6);
  EXPECT_EQ(run.img.pic_type, kPicP);
  // A quantiser field read as 0 means 31 - 0. Likewise the id falls to 0 although the slice before
  // it had 3.
  EXPECT_EQ(run.img.qp, 31);
  EXPECT_EQ(run.img.ref_pic_id, 0);
  EXPECT_EQ(run.img.currSlice->first_mb, 0);
}

TEST(DecoderHeader, ATemporalReferenceTypeOtherThanZeroEndsTheRun) {
  SliceSpec s = intra_qcif(0, 0);
  s.tr_type = 1;
  // The exit ends the process, so the statement runs in a child process. An exit status keeps only
  // its low 8 bits, so 600 is seen as 88.
  EXPECT_EXIT(
      {
        DecoderRun run(stream_of({s}));
        read_slice(run);
      },
      testing::ExitedWithCode(600 % 256), "Unsupported value 1 in Picture Header TemporalReferenceType, len 3 info 0");
}
