#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "decoder_test_stream.h"

using namespace dec;
using namespace dec_test;

namespace {

constexpr std::size_t kQcifFrameBytes = 176 * 144 * 3 / 2;

// Fills the picture being decoded and every reference with one value, so that
// a header-only picture (copied or predicted from its references) decodes to it.
void mark_pictures(byte value) {
  buffers.recon_luma.fill(value);
  buffers.recon_chroma[0].fill(value);
  buffers.recon_chroma[1].fill(value);
  for (int i = 0; i < buffers.ref_luma.planes(); ++i) buffers.ref_luma[i].fill(value);
  for (Array3D<byte>& slot : buffers.mcef) {
    slot[0].fill(value);
    slot[1].fill(value);
  }
}

std::vector<byte> output_frame_values(const std::vector<byte>& output) {
  std::vector<byte> values;
  for (std::size_t at = 0; at + kQcifFrameBytes <= output.size(); at += kQcifFrameBytes) values.push_back(output[at + 176 * 144 - 1]);
  return values;
}

}  // namespace

TEST(DecoderPicture, PicturesLeaveInDisplayOrder) {
  DecoderRun run(stream_of({intra_qcif(0, 0), picture(kPicP, 3, 1), picture(kPicB, 1, 1), picture(kPicB, 2, 1)}));
  ASSERT_EQ(run.decode_picture(), 2);  // I, tr 0: held
  for (byte tr : {3, 1, 2}) {
    mark_pictures(tr);
    ASSERT_EQ(run.decode_picture(), 2);
    EXPECT_EQ(run.img.tr, tr);
  }
  EXPECT_EQ(run.decode_picture(), 1);
  dec::WriteHeldPicture(&run.img, files.output_fp.get());
  const std::vector<byte> output = file_content(files.output_fp.get());
  ASSERT_EQ(output.size(), 4 * kQcifFrameBytes);
  const std::vector<byte> values = output_frame_values(output);
  EXPECT_NE(values[0], 1);  // the I picture comes first ...
  EXPECT_NE(values[0], 2);
  EXPECT_NE(values[0], 3);
  EXPECT_EQ(values[1], 1);  // ... then tr 1, 2, 3
  EXPECT_EQ(values[2], 2);
  EXPECT_EQ(values[3], 3);
  EXPECT_EQ(run.img.pic_number, 2);
  EXPECT_EQ(sequence.b_picture_count, 2);
}

TEST(DecoderPicture, AResetStartsASecondRunInTheSameProcessLikeTheFirst) {
  const std::vector<byte> stream = stream_of({intra_qcif(0, 0), picture(kPicP, 3, 1), picture(kPicB, 1, 1)});
  std::vector<byte> output[2], trace[2];
  for (int r = 0; r < 2; ++r) {
    DecoderRun run(stream);
    files.trace_fp = memory_file({});
    testing::internal::CaptureStdout();
    EXPECT_EQ(run.decode_all(), 3);
    testing::internal::GetCapturedStdout();
    output[r] = file_content(files.output_fp.get());
    trace[r] = file_content(files.trace_fp.get());
    if (r == 1) break;
    // What the run leaves behind in the program-wide records ...
    ASSERT_TRUE(buffers.allocated);
    ASSERT_EQ(sequence.completed_pictures, 3);
    ASSERT_EQ(sequence.b_picture_count, 1);
    ASSERT_GT(files.trace_bit_counter, 0);
    ASSERT_FALSE(concealment.erc_object_list.empty());
    // ... is gone once the next run starts.
    reset_decoder_state();
    EXPECT_FALSE(buffers.allocated);
    EXPECT_EQ(buffers.recon_luma.size(), 0u);
    EXPECT_TRUE(buffers.mcef.empty());
    EXPECT_EQ(sequence.completed_pictures, 0);
    EXPECT_EQ(sequence.b_picture_count, 0);
    EXPECT_EQ(files.trace_bit_counter, 0);
    EXPECT_FALSE(files.bitstream_fp);
    EXPECT_TRUE(concealment.erc_object_list.empty());
  }
  ASSERT_FALSE(trace[0].empty());
  EXPECT_EQ(output[0], output[1]);
  EXPECT_EQ(trace[0], trace[1]);
}

TEST(DecoderPicture, SlicesOfOnePictureAreDecodedTogether) {
  SliceSpec top = intra_qcif(0, 0);
  top.first_mb = 0;
  SliceSpec p_top = picture(kPicP, 1, 1);
  p_top.first_mb = 0;
  DecoderRun run(stream_of({top, intra_qcif(0, 0), p_top, picture(kPicP, 1, 1)}));
  EXPECT_EQ(run.decode_all(), 2);
  EXPECT_EQ(run.img.slice_index, 2);
  EXPECT_EQ(file_content(files.output_fp.get()).size(), 2 * kQcifFrameBytes);
}

TEST(DecoderPicture, MissingPicturesRepeatTheLastOneIntoTheReferencesOnce) {
  // PHRefPicID 1 -> 3 skips one picture; the B pictures after the gap repeat
  // its id and must not count it again.
  DecoderRun run(stream_of({intra_qcif(0, 0), picture(kPicP, 3, 1), picture(kPicP, 9, 3), picture(kPicB, 7, 3),
                            picture(kPicB, 8, 3), picture(kPicP, 12, 4)}),
                 0, 5);
  EXPECT_EQ(run.decode_all(), 6);
  EXPECT_EQ(run.img.pic_number, 5);  // four I/P pictures and one repeated
  EXPECT_EQ(run.img.ref_slot, 5 % 6);
  EXPECT_EQ(file_content(files.output_fp.get()).size(), 6 * kQcifFrameBytes);
}

TEST(DecoderPicture, AStreamCutAtAStartCodeDecodesFromItsFirstPicture) {
  // Starts with a picture whose id suggests earlier ones: nothing is repeated
  // before the buffers exist.
  DecoderRun run(stream_of({intra_qcif(40, 9), picture(kPicP, 43, 10)}));
  EXPECT_EQ(run.decode_all(), 2);
  EXPECT_EQ(run.img.pic_number, 2);
}

TEST(DecoderPicture, AStreamStartingWithABPictureAllocatesOnce) {
  SliceSpec b = picture(kPicB, 1, 0);
  b.size_x = 11;
  b.size_y = 9;
  DecoderRun run(stream_of({b, picture(kPicB, 2, 0), picture(kPicP, 3, 1)}));
  ASSERT_EQ(run.decode_picture(), 2);
  const byte* first_buffer = buffers.recon_luma.data();
  EXPECT_EQ(run.decode_all(), 2);
  EXPECT_EQ(buffers.recon_luma.data(), first_buffer);
  EXPECT_EQ(file_content(files.output_fp.get()).size(), 3 * kQcifFrameBytes);  // B, B, then the held P
}

class DecoderSnr : public testing::Test {
 protected:
  // A decoded QCIF picture equal to frame 0 of a one-frame reference file
  // but for the sample values given.
  void SetUp() override {
    reference_.assign(kQcifFrameBytes, 0);
    for (std::size_t i = 0; i < reference_.size(); ++i) reference_[i] = static_cast<byte>(i * 7);
    run_.img.width = 176;
    run_.img.height = 144;
    run_.img.chroma_width = 88;
    run_.img.chroma_height = 72;
    get_mem4global_buffers(&run_.inp, &run_.img);
    std::memcpy(buffers.recon_luma.data(), reference_.data(), 176 * 144);
    std::memcpy(buffers.recon_chroma[0].data(), reference_.data() + 176 * 144, 88 * 72);
    std::memcpy(buffers.recon_chroma[1].data(), reference_.data() + 176 * 144 + 88 * 72, 88 * 72);
  }
  DecoderRun run_{{}};
  std::vector<byte> reference_;
};

TEST_F(DecoderSnr, OneLumaSampleOffByOneInQcif) {
  buffers.recon_luma[70][33] ^= 1;
  h26l::FilePtr file = memory_file(reference_);
  ASSERT_TRUE(compute_snr(&run_.snr, &run_.img, file.get()));
  // 10 log10(176 * 144 * 65025) = 92.16956; the console line rounds it to 92.1696.
  EXPECT_NEAR(run_.snr.cur_y, 92.1695, 1e-4);
  char text[16];
  std::snprintf(text, sizeof text, "%7.4f", static_cast<double>(run_.snr.cur_y));
  EXPECT_STREQ(text, "92.1696");
  EXPECT_FLOAT_EQ(run_.snr.first_y, run_.snr.cur_y);
  EXPECT_FLOAT_EQ(run_.snr.avg_y, run_.snr.cur_y);
  EXPECT_TRUE(std::isinf(run_.snr.first_u));  // an exact plane of the first picture
  EXPECT_EQ(run_.snr.cur_u, 0.0f);            // the current value keeps its previous one
}

TEST_F(DecoderSnr, AveragesRunOverAllPictures) {
  buffers.recon_luma[0][0] ^= 1;
  h26l::FilePtr file = memory_file(reference_);
  ASSERT_TRUE(compute_snr(&run_.snr, &run_.img, file.get()));
  sequence.completed_pictures = 1;
  run_.img.pic_number = 1;
  buffers.recon_luma[0][1] ^= 1;  // two samples off: 3 dB less
  ASSERT_TRUE(compute_snr(&run_.snr, &run_.img, file.get()));
  EXPECT_NEAR(run_.snr.cur_y, 92.1695 - 10 * std::log10(2.0), 1e-3);
  EXPECT_NEAR(run_.snr.avg_y, (92.1695 + run_.snr.cur_y) / 2, 1e-3);
}

TEST_F(DecoderSnr, FramesBeyondTheReferenceAreDetectedWithLargeOffsets) {
  // A B picture of id 60000 lies 2.3 GB into the file: past a 32-bit offset.
  run_.img.pic_type = kPicB;
  run_.img.currSlice->pic_id = 60000;
  h26l::FilePtr file = memory_file(reference_);
  EXPECT_FALSE(compute_snr(&run_.snr, &run_.img, file.get()));
  EXPECT_EQ(sequence.ref_frame_number, 60000);
  // A reference file cut inside the frame is short too.
  run_.img.pic_type = kPicI;
  reference_.resize(kQcifFrameBytes - 1);
  h26l::FilePtr cut = memory_file(reference_);
  EXPECT_FALSE(compute_snr(&run_.snr, &run_.img, cut.get()));
}

TEST(DecoderPicture, AShortReferenceFileStopsTheSnrAndDecodingGoesOn) {
  DecoderRun run(stream_of({intra_qcif(0, 0), picture(kPicP, 3, 1)}));
  files.reference_fp = memory_file(std::vector<byte>(kQcifFrameBytes, 0));
  testing::internal::CaptureStdout();
  EXPECT_EQ(run.decode_all(), 2);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("ends before frame 3"), std::string::npos) << out;
  EXPECT_FALSE(files.reference_fp);
  EXPECT_EQ(run.snr.cur_y, 0.0f);
}

TEST_F(DecoderSnr, PictureIdsWrapPerPictureKind) {
  // P ids 250 -> 2 wrap once; a B picture with id 0 after B 255 reads frame
  // 256 of its own count, not 512. Frames beyond the file still tell their number.
  h26l::FilePtr empty = memory_file({});
  sequence.completed_pictures = 1;
  const struct {
    PictureType pic_type;
    int pic_id, frame;
  } pictures[] = {{kPicP, 250, 250}, {kPicP, 2, 258}, {kPicB, 255, 255}, {kPicB, 0, 256}, {kPicP, 5, 261}};
  for (const auto& p : pictures) {
    run_.img.pic_type = p.pic_type;
    run_.img.currSlice->pic_id = p.pic_id;
    EXPECT_FALSE(compute_snr(&run_.snr, &run_.img, empty.get()));
    EXPECT_EQ(sequence.ref_frame_number, p.frame) << p.pic_id;
  }
}

namespace {

std::vector<byte> stream_of(const std::vector<std::vector<byte>>& parts) {
  std::vector<byte> out;
  for (const std::vector<byte>& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

int picture_lines(const std::string& out) {
  int n = 0;
  for (const char* kind : {"(I) ", "(P) ", "(B) ", "(SP)"})
    for (std::size_t at = out.find(kind); at != std::string::npos; at = out.find(kind, at + 1)) ++n;
  return n;
}

}  // namespace

TEST(DecoderPicture, EveryPictureBegunIsFinishedWrittenAndPrintedOnce) {
  // Header-only slices: one at macroblock 0 decodes that macroblock alone and
  // leaves its picture cut short; one at macroblock 98 ends its picture.
  SliceSpec cut_i = intra_qcif(0, 0);
  cut_i.first_mb = 0;
  SliceSpec cut_p = picture(kPicP, 3, 1);
  cut_p.first_mb = 0;
  SliceSpec refused = picture(kPicP, 6, 2);
  refused.slice_quant = 36;
  const std::vector<byte> bare_start_code = {0, 0, 0, 2};
  const std::vector<byte> i0 = slice_bytes(intra_qcif(0, 0));
  const std::vector<byte> p3 = slice_bytes(picture(kPicP, 3, 1));
  struct Case {
    const char* what;
    std::vector<byte> stream;
    int pictures;
  };
  const Case cases[] = {
      {"cut short, then the next picture", stream_of({slice_bytes(cut_i), p3}), 2},
      {"cut short, then a bare start code at the end", stream_of({i0, slice_bytes(cut_p), bare_start_code}), 2},
      {"cut short, then refused slices at the end", stream_of({i0, slice_bytes(cut_p), slice_bytes(refused)}), 2},
      {"a finished picture's temporal reference again", stream_of({i0, p3, p3}), 3},
      {"a slice at macroblock 0 of the picture under way", stream_of({i0, slice_bytes(cut_p), slice_bytes(cut_p), p3}),
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DecoderRun run(c.stream);
    testing::internal::CaptureStdout();
    EXPECT_EQ(run.decode_all(), c.pictures);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(picture_lines(out), c.pictures) << out;
    EXPECT_EQ(file_content(files.output_fp.get()).size(), c.pictures * kQcifFrameBytes);
  }
}

TEST(DecoderPicture, APictureCutShortIsConcealedToItsEnd) {
  // Macroblock 0 of the I picture decodes to 128 (DC prediction without
  // neighbours, no residual); the interpolation carries it everywhere.
  SliceSpec cut_i = intra_qcif(0, 0);
  cut_i.first_mb = 0;
  DecoderRun run(stream_of({slice_bytes(cut_i)}));
  EXPECT_EQ(run.decode_all(), 1);
  const std::vector<byte> output = file_content(files.output_fp.get());
  ASSERT_EQ(output.size(), kQcifFrameBytes);
  for (std::size_t i = 0; i < 176 * 144; i += 97) ASSERT_EQ(output[i], 128) << i;
}
