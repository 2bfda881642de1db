// The end-of-run report: console summary, "stat.dat", the run log and
// "data.txt", with their irregular cells and the divisions by counts that
// can be zero.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "encoder/report.h"
#include "encoder_test_support.h"

using namespace enc;
using namespace enc_test;

namespace {

// A run of three I/P pictures without B pictures, with round numbers.
void SetUpRun(const char* input = "short.yuv") {
  // The counters are filled after init_stat, which prepares the statistics record they live in. A
  // report releases part of that record again, so a second report in the same test is preceded by
  // another call of this function.
  ResetEncoder();
  SetQcifSettings();
  std::snprintf(inp->InputFile, sizeof inp->InputFile, "%s", input);
  inp->FramesToBeEncoded = 3;
  inp->QPFirstFrame = 28;
  inp->QPRemainingFrame = 27;
  inp->SearchRange = 16;
  inp->UseHadamard = 1;
  inp->RestrictSearchRange = 2;
  img->frame_rate = 30;
  init_stat();
  // The name is qualified because stat is also a function and a struct in the POSIX headers; a
  // local variable named stat, as in the statistics file test, hides both.
  Statistics& s = *enc::stat;
  s.bit_count_first = 1000;
  s.bit_count_P = 2000;
  s.bit_count = 2000;
  s.quant_sum = 55;
  s.quant_count = 2;
  s.mode_count_I[0] = 5;
  // Two P pictures divide the odd sums set here and below into halves: 21 / 2 = 10.5, 61 / 2 =
  // 30.5, 5 / 2 = 2.5 and 3 / 2 = 1.5. An integer division would show in the cells printed with
  // two decimals.
  s.mode_count_P[1] = 3;
  s.mode_bits_P[1] = 21;
  s.header_bits_by_type[0] = 100;
  s.header_bits_by_type[1] = 61;
  s.bit_use_cbp[0] = 10;
  s.bit_use_cbp[1] = 5;
  s.bit_use_coeff_luma[1] = 3;
  snr->first_y = 30.5f;
  snr->avg_y = 29.25f;
  snr->first_u = snr->first_v = snr->avg_u = snr->avg_v = 40.0f;
  seq->total_time_ms = 600;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Runs the report with stdout captured and returns what it printed. Callers that only want the
// files drop the result, and the capture still keeps the summary out of the test's own output.
std::string Report() {
  testing::internal::CaptureStdout();
  report_statistics();
  return testing::internal::GetCapturedStdout();
}

}  // namespace

TEST(EncoderReport, ConsoleSummaryOfARunWithoutBPictures) {
  ScratchDir dir("report_console");
  SetUpRun();
  const std::string out = Report();
  // No commas separate the literals, so they join into a single string and the array has one
  // element. The comparison below is therefore exact for the whole summary, spaces before line
  // ends included.
  const char* const lines[] = {
      "--------------------------------------------------------------------------\n"
      " Freq. for encoded bitstream       : 30\n"
      " Hadamard transform                : Used\n"
      " Image format                      : 176x144\n"
      " Error robustness                  : Off\n"
      " Search range                      : 16\n"
      " MV resolution                     : 1/4-pel\n"
      " No of ref. frames used in P pred  : 1\n"
      " Total encoding time for the seq.  : 0.600 sec \n"
      " Sequence type                     : IPPP (QP: I 28, P 27) \n"
      " Entropy coding method             : UVLC\n"
      " Search range restrictions         : none\n"
      " RD-optimized mode decision        : not used\n"
      " Data Partitioning Mode            : 1 partition \n"
      " Output File Format                : H.26L Bit Stream File Format \n"
      "------------------ Average data all frames  ------------------------------\n"
      " SNR Y(dB)                         : 29.25\n"
      " SNR U(dB)                         : 40.00\n"
      " SNR V(dB)                         : 40.00\n"
      " Total bits                        : 3000 (I  1000, P  2000) \n"
      " Bit rate (kbit/s)  @ 30.00 Hz     : 30.00\n"
      "--------------------------------------------------------------------------\n"
      "Exit Zelko 1 encoder ver 1.0\n",
  };
  EXPECT_EQ(out, lines[0]);
  EXPECT_TRUE(enc::stat->mode_use_Bframe.empty());  // released after the report
}

TEST(EncoderReport, ConsoleVariantsOfReferencesSequenceTypeAndFrequency) {
  // b_frames is the configured number of B pictures between two others, b_pictures the number
  // counted as coded. Three pictures leave two gaps, so two B pictures per gap give four.
  struct Case {
    const char* name;
    int b_frames, b_pictures, frame_skip, sp_period, additional, refs;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"B pictures", 2, 4, 2, 0, 0, 1,
       {" Sequence type                     : IBBPBBP (QP: I 28, P 27, B 30) \n",
        " No of ref. frames used in B pred  : 1\n", " Total bits                        : 3600 (I  1000, P  2000, B 600) \n",
        " Bit rate (kbit/s)  @ 30.00 Hz     : 15.43\n"}},
      {"three B pictures take the SP form", 3, 0, 0, 0, 0, 1,
       {" Sequence type                     : I-P-P-SP-P (QP: I 28, P 27, SP (28, 27)) \n"}},
      {"frame skip 3 rounds the frequency", 0, 0, 3, 0, 0, 1,
       {" Freq. for encoded bitstream       : 8\n", " Bit rate (kbit/s)  @ 7.50 Hz     :  7.50\n"}},
      {"additional reference", 0, 0, 0, 0, 2, 2,
       {" No of ref. frames used in P pred  : 2 (+ no. 2)\n"}},
  };
  // Worked rates: with B pictures, 3600 bits over 3 + 4 pictures at 30 Hz give 15428.6 bit/s,
  // shown as 15.43. With a frame skip of 3 the picture rate is 30 / 4 = 7.5 Hz, which the
  // frequency line rounds to 8 and the bit rate line prints as 7.50.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir("report_variants");
    SetUpRun();
    // Both counts are set because working out the coding order can lower NumberBFrames for a
    // shortened last run, while initial_b_frames keeps the configured value.
    inp->NumberBFrames = seq->initial_b_frames = c.b_frames;
    seq->b_picture_count = c.b_pictures;
    inp->FrameSkip = c.frame_skip;
    inp->SPPicturePeriodicity = c.sp_period;
    inp->AdditionalReferenceFrame = c.additional;
    inp->NumberRefereceFrames = c.refs;
    inp->QPBPicture = 30;
    inp->QPSPPicture = 28;
    inp->QPSP2Picture = 27;
    // This is set for the cases without B pictures too, where it must not enter the rate: frame
    // skip 3 expects 3000 * 7.5 / 3 = 7500 bit/s, while 3600 bits would give 9000.
    enc::stat->bit_count_B = 600;
    const std::string out = Report();
    for (const std::string& line : c.expected) EXPECT_TRUE(Has(out, line)) << line << "\n" << out;
  }
}

TEST(EncoderReport, StatisticsFileDividesInFloatingPoint) {
  ScratchDir dir("report_stat");
  SetUpRun();
  Report();
  const std::string stat = FileText("stat.dat");
  // The parts are searched for separately, so text between them is not checked. The last row adds
  // up the cost of a picture type: 100 + 10 = 110 for I, and for P (61 + 5 + 3 + 21) / 2 = 45,
  // where the 21 are the mode bits.
  const char* const expected[] = {
      " -------------------------------------------------------------- \n"
      "  This file contains statistics for the last encoded sequence   \n"
      " -------------------------------------------------------------- \n"
      " Sequence                     : short.yuv\n"
      " No.of coded pictures         : 3\n"
      " Freq. for encoded bitstream  :  30\n"
      " Bitrate(kb/s)                :  30.00\n",
      " SNR Y(dB)          | 30.50         | 29.25         |\n",
      " SNR U/V (dB)       | 40.00/40.00   | 40.00/40.00   |\n",
      " Average quant      |    28         | 27.50         |\n",
      " Mode 0  intra old\t|     5         |\n Mode 1 intra new\t|     0         |\n",
      " Mode 23 intra new\t|     0         |\n\n -------------------|---------------|---------------|\n",
      "\n Mode 1  (16x16) \t|     3         |    10         |",  // 21 / 2 = 10.5, printed without decimals
      "\n Mode 8 intra old\t|     0         | --------------|\n Mode 9 intr.new \t|     0         |",
      "\n Mode 32 intr.new \t|     0         |\n\n -------------------|",
      " Header+modeinfo    |     100       |      30       |       0       |\n",
      " CBP Y/C            |   10.00       |    2.50       |    0.00       |\n",
      " Coeffs. Y          |    0.00      |    1.50       |    0.00       |\n",
      " average bits/frame |     110       |      45       |       0       |\n",
  };
  for (const char* part : expected) EXPECT_TRUE(Has(stat, part)) << part << "\n---\n" << stat;
  // A run that coded no B pictures leaves out the table of B modes altogether.
  EXPECT_FALSE(Has(stat, "B frame          |   Mode used"));
}

TEST(EncoderReport, RunLogGetsItsHeaderOnceAndOneRowPerRun) {
  ScratchDir dir("report_log");
  SetUpRun("a_sequence_name_of_25.yuv");
  Report();
  // The second run reports into the same directory, so its row must follow the first one in the
  // existing log.dat without a second heading.
  SetUpRun();
  Report();
  const std::string log = FileText("log.dat");
  std::string dashes(1, ' ');
  dashes.append(160, '-').append(" \n");
  ASSERT_EQ(log.substr(0, dashes.size()), dashes);
  // The first match of the heading and the last match of its beginning lie at the same position,
  // which means the heading occurs once after two runs.
  EXPECT_EQ(log.find("| Date  | Time  |    Sequence        |#Img|"), log.rfind("| Date  | Time  |"));
  // The rows: "| MM/DD | HH:MM |", the sequence in 20 characters, the rest.
  std::vector<std::string> lines;
  // Splits at each newline and drops it; text after the last newline would not become a line.
  for (std::size_t at = 0, end; (end = log.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(log.substr(at, end - at));
  // Five heading lines come before the two rows, which is why the rows are read from index 5.
  ASSERT_EQ(lines.size(), 7u) << log;
  const std::string rest =
      "|  3 |  28  |  27  |176x144|   ON   |   16   |  1  | 30  |   OFF   |30.500|40.000|40.000|29.250|40.000|40.000|"
      "  30000|      0|";
  // The long name has 25 characters, so dropping the first 5 leaves the 20 that fit the column;
  // "short.yuv" has 9 and is filled up with 11 spaces.
  const std::string names[2] = {std::string("a_sequence_name_of_25.yuv").substr(5), "short.yuv           "};
  for (int r = 0; r < 2; ++r) {
    const std::string& row = lines[static_cast<std::size_t>(5 + r)];
    ASSERT_EQ(row.size(), 17 + 20 + rest.size()) << row;
    const std::string stamp = row.substr(0, 17);
    // Date and time change from run to run, so these eight positions are only required to be
    // digits. The check after the loop puts the remaining nine characters together and compares
    // them with the fixed separators.
    for (std::size_t i : {2u, 3u, 5u, 6u, 10u, 11u, 13u, 14u}) EXPECT_TRUE(std::isdigit(stamp[i])) << stamp;
    EXPECT_EQ(stamp.substr(0, 2) + stamp[4] + stamp.substr(7, 3) + stamp[12] + stamp.substr(15), "| / | : |");
    // A long name shows its last 20 characters, a short one is padded to 20.
    EXPECT_EQ(row.substr(17, 20), names[r]);
    EXPECT_EQ(row.substr(37), rest);
  }
}

TEST(EncoderReport, DataLineAndARunWithoutPictures) {
  ScratchDir dir("report_data");
  SetUpRun();
  Report();
  // The whole file is compared, so it must hold nothing but this run's line. The last value is the
  // time per picture in seconds, 600 ms / 3 = 0.200.
  EXPECT_EQ(FileText("data.txt"),
            "  3 28 27 30.50 40.00 40.00  1000 0.00 0.00 0.00     0 29.25 40.00 40.00  1000     0 0.200\n");

  // Nothing coded: every average over a count of zero shows 0.
  SetUpRun();
  inp->FramesToBeEncoded = 0;
  // With a quantizer count of 0 the average in stat.dat shows the undivided sum, 55.00, as the
  // last check expects.
  enc::stat->quant_count = 0;
  const std::string out = Report();
  EXPECT_TRUE(Has(out, " Bit rate (kbit/s)  @ 30.00 Hz     :  0.00\n")) << out;
  const std::string data = FileText("data.txt");
  // The newline at the start of the pattern is the end of the first run's line: data.txt is
  // appended to, not rewritten.
  EXPECT_TRUE(Has(data, "\n  0 28 27 30.50 40.00 40.00  1000 0.00 0.00 0.00     0 29.25 40.00 40.00     0     0 0.000\n"))
      << data;
  EXPECT_TRUE(Has(FileText("stat.dat"), " Average quant      |    28         | 55.00         |\n"));
}
