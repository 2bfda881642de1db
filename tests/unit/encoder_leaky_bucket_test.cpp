/*
 * Runs init_buffer on lists of coded picture sizes in seq->frame_bits and checks the two things it
 * produces: the binary parameter file and the table on standard output. The fixture gives each
 * test its own temporary directory, and a test may add a rate file there to replace the rates
 * computed from the average. Failures that end the process are checked through EXPECT_EXIT.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "encoder/leaky_bucket.h"
#include "encoder_test_support.h"

using namespace enc;
using namespace enc_test;
using testing::ExitedWithCode;
using testing::HasSubstr;

namespace {

class LeakyBucket : public testing::Test {
 protected:
  void SetUp() override {
    ResetEncoder();
    img->frame_rate = 30;
    inp->NumberofLeakyBuckets = 2;
    inp->FramesToBeEncoded = 3;
    // A writable array, because mkdtemp replaces the X characters in place.
    char dir_template[] = "/tmp/leaky_bucket_XXXXXX";
    dir_ = mkdtemp(dir_template);
    param_ = dir_ + "/leaky.cfg";
    std::snprintf(inp->LeakyBucketParamFile, sizeof inp->LeakyBucketParamFile, "%s", param_.c_str());
  }
  // The files go first, since rmdir removes only an empty directory. Results are ignored because a
  // test need not have created either file.
  void TearDown() override {
    std::remove(param_.c_str());
    std::remove(rates_.c_str());
    rmdir(dir_.c_str());
  }
  // Also points the encoder at the file. Calling it again within a test overwrites the earlier
  // text.
  void WriteRateFile(const char* text) {
    rates_ = dir_ + "/rates.txt";
    std::FILE* f = std::fopen(rates_.c_str(), "w");
    std::fputs(text, f);
    std::fclose(f);
    std::snprintf(inp->LeakyBucketRateFile, sizeof inp->LeakyBucketRateFile, "%s", rates_.c_str());
  }
  std::string ParamFileHex() {
    h26l::FilePtr f = h26l::open_file(param_.c_str(), "rb");
    return f ? Hex(Contents(f.get())) : "(missing)";
  }
  std::string RunAndCaptureTable() {
    testing::internal::CaptureStdout();
    init_buffer();
    return testing::internal::GetCapturedStdout();
  }

  std::string dir_, param_, rates_;
};

}  // namespace

TEST_F(LeakyBucket, ThreePicturesOfTenBitsGiveTheKnownFileAndTable) {
  seq->frame_bits = {10, 10, 10};
  const std::string out = RunAndCaptureTable();
  // The file holds the bucket count, then rate, size and fullness per bucket as 32-bit words. Ten
  // bits per picture at 30 pictures a second give 300 (01 2C); the second rate is 12 x 30 = 360
  // (01 68).
  EXPECT_EQ(ParamFileHex(),
            "00 00 00 02 00 00 01 2C 00 00 00 0A 00 00 00 0A 00 00 01 68 00 00 00 0A 00 00 00 0A");
  EXPECT_EQ(out,
            "--------------------------------------------------------------------------\n"
            " Total Frames:  3 (3) \n"
            " LeakyBucketRate File does not exist; using rate calculated from avg. rate \n"
            " Number Leaky Buckets: 2 \n"
            "     Rmin     Bmin     Fmin \n"
            "      300       10       10 \n"
            "      360       10       10 \n");
}

TEST_F(LeakyBucket, LargePictureFollowedBySmallOnesDrivesTheFullnessBelowZero) {
  seq->frame_bits = {100000};
  // Keeps the first picture and appends 99 of 10 bits. The total of 100990 over 100 pictures
  // averages 1009 after truncation. At the second rate, 1261 bits drain per picture against 10
  // arriving, so the small pictures would take out 99 x 1251 = 123849 bits, more than the first
  // brought in.
  seq->frame_bits.resize(100, 10);
  RunAndCaptureTable();
  // Avg 1009, rates 30270 and 37830; the first picture alone needs the whole buffer.
  EXPECT_EQ(ParamFileHex(),
            "00 00 00 02 00 00 76 3E 00 01 86 A0 00 01 86 A0 00 00 93 C6 00 01 86 A0 00 01 86 A0");
}

TEST_F(LeakyBucket, RateFileInAnyOrderOrFallingBackWhenItIsShortOrOutOfRange) {
  seq->frame_bits = {10, 10, 10};
  WriteRateFile("500 400\n");
  const std::string descending_out = RunAndCaptureTable();
  const std::string descending = ParamFileHex();
  // Two buckets need two rates, so reading ends after the second and the words behind it do no
  // harm.
  WriteRateFile("  400\n500 trailing words are not read");
  RunAndCaptureTable();
  EXPECT_EQ(ParamFileHex(), descending);
  EXPECT_THAT(descending_out, HasSubstr("      400 "));
  EXPECT_THAT(descending_out, testing::Not(HasSubstr("does not")));

  const std::string fallback = " Leaky BucketRateFile does not have valid entries;\n using rate calculated from avg. rate \n";
  // The reader stops within the first MiB: a file that never reaches its
  // rates, whether by blanks or by digits, counts as one without them.
  const std::string far_blanks = std::string(2 << 20, ' ') + "400 500";
  const std::string endless_number = "400 " + std::string(2 << 20, '0') + "5";
  // One rate too few, zero, 2^32, negative numbers, a missing separator and a non-number each
  // discard the whole file, including a valid first rate.
  for (const std::string& text : std::vector<std::string>{"700\n", "0 400", "400 4294967296", "400 -5", "400-5",
                                                          "400 abc", far_blanks, endless_number}) {
    WriteRateFile(text.c_str());
    EXPECT_THAT(RunAndCaptureTable(), HasSubstr(fallback)) << text.substr(0, 20);
    EXPECT_EQ(ParamFileHex(),
              "00 00 00 02 00 00 01 2C 00 00 00 0A 00 00 00 0A 00 00 01 68 00 00 00 0A 00 00 00 0A")
        << text.substr(0, 20);
  }
  // The largest rate that fits the 32-bit word is still accepted.
  WriteRateFile("400 4294967295");
  RunAndCaptureTable();
  EXPECT_THAT(ParamFileHex(), HasSubstr("FF FF FF FF"));
}

TEST_F(LeakyBucket, NoCodedPictureStillGivesAValidFile) {
  // With no pictures there is no average to divide out; each bucket is still written, as three
  // zero words. The 3 in brackets in the table is FramesToBeEncoded, not the number of coded
  // pictures.
  seq->frame_bits.clear();
  inp->NumberofLeakyBuckets = 3;
  const std::string out = RunAndCaptureTable();
  EXPECT_EQ(ParamFileHex(), "00 00 00 03"
                            " 00 00 00 00 00 00 00 00 00 00 00 00"
                            " 00 00 00 00 00 00 00 00 00 00 00 00"
                            " 00 00 00 00 00 00 00 00 00 00 00 00");
  EXPECT_THAT(out, HasSubstr(" Total Frames:  0 (3) \n"));
}

TEST_F(LeakyBucket, ParameterFileFailures) {
  seq->frame_bits = {10, 10, 10};
  std::snprintf(inp->LeakyBucketParamFile, sizeof inp->LeakyBucketParamFile, "/nonexistent/dir/leaky.cfg");
  EXPECT_EXIT(init_buffer(), ExitedWithCode(1), HasSubstr("Error open file /nonexistent/dir/leaky.cfg  \n\n"));
  std::snprintf(inp->LeakyBucketParamFile, sizeof inp->LeakyBucketParamFile, "/dev/full");
  EXPECT_EXIT(init_buffer(), ExitedWithCode(244), HasSubstr("Error writing file /dev/full"));
}

TEST(LeakyBucketHelpers, BigEndianWordsAndAscendingSort) {
  h26l::FilePtr f(std::tmpfile());
  ASSERT_TRUE(put_big_endian_u32(0x0102A0FFu, f.get()));
  EXPECT_EQ(Hex(Contents(f.get())), "01 02 A0 FF");
  // 4000000000 lies above the signed 32-bit range, so a signed comparison would sort it first. The
  // repeated 3 must survive.
  std::vector<std::uint32_t> values = {9, 3, 4000000000u, 3, 1};
  sort_ascending(5, values);
  EXPECT_EQ(values, (std::vector<std::uint32_t>{1, 3, 3, 9, 4000000000u}));
}
