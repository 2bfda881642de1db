// The end-of-run summary on the console, "stat.dat", the cumulative run log
// and "data.txt".
#include "encoder/report.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "common/error.h"
#include "common/file.h"
#include "common/version.h"
#include "encoder/global.h"
#include "encoder/scan_hooks.h"

namespace enc {

namespace {

// a / b in floating point, 0 when b is 0.
double Ratio(double a, double b) { return b == 0 ? 0.0 : a / b; }
// a / b in integer division, 0 when b is 0.
long long IntRatio(long long a, long long b) { return b == 0 ? 0 : a / b; }

// The figures shared by the writers below, computed once so that the console and the files agree.
// fte and nbf are configured values, while nb is the number of B pictures counted during the run.
// p1 is the divisor for averages over P pictures, and the three type totals count bits over the
// whole run.
struct Totals {
  int fte, nbf, nb, p1;
  long long intra_total, p_total, b_total;
  double frequency;  // pictures per second of the bit-rate line
  long long total_bits;
};

// Besides returning the totals, this stores stat->bitrate, which the console, "stat.dat" and the
// run log read later, so it has to run before them.
Totals ComputeTotals() {
  // Value initialisation matters here: b_total is only ever added to, and it stays 0 when no B
  // picture was coded.
  Totals t{};
  t.fte = inp->FramesToBeEncoded;
  t.nbf = inp->NumberBFrames;
  t.nb = seq->b_picture_count;
  // The pictures after the first, but never less than 1: 100 pictures give 99, and a single
  // picture gives 1 so that the divisions by p1 stay defined.
  t.p1 = std::max(t.fte - 1, 1);
  // The header, CBP, coefficient and delta-QP bits of one picture type.
  const auto type_bits = [](int type) {
    // Macroblock-type and mode bits are left out because the picture types keep them in different
    // counters; each total below adds its own.
    return stat->header_bits_by_type[type] + stat->bit_use_cbp[type] + stat->bit_use_coeff_luma[type] +
           stat->bit_use_coeff_chroma[type] + stat->bit_use_delta_qp[type];
  };
  t.intra_total = stat->mb_type_bits[kIPicture] + type_bits(kIPicture);
  t.p_total = 0;
  // Mode 8 belongs to the sum although the inter table of "stat.dat" prints dashes in place of its
  // bits.
  for (int m = 0; m <= 8; ++m) t.p_total += stat->mode_bits_P[m];
  t.p_total += stat->mb_type_bits[kPPicture] + type_bits(kPPicture);
  if (t.nb > 0) {
    // The B mode bits come from a vector that report_statistics empties at the end, so this sum
    // cannot be taken after that.
    for (long long v : stat->bit_use_mode_Bframe) t.b_total += v;
    t.b_total += type_bits(kBPicture);
  }
  const int fs = inp->FrameSkip;
  if (t.nb > 0) {
    t.total_bits = stat->bit_count_first + stat->bit_count_P + stat->bit_count_B;
    // B pictures fill part of the skipped source pictures, so they shrink the step between coded
    // ones. At 30 pictures per second with FrameSkip 2 and 2 B pictures, the step is 2 - 2 + 1 = 1
    // and the rate 30; without B pictures the step is 3 and the rate 10. A step of 0 yields 0
    // through Ratio.
    t.frequency = Ratio(img->frame_rate, fs - t.nbf + 1);
    // Average bits per coded picture times pictures per second, in bits per second: 600000 bits
    // over 150 pictures at 30 Hz give 120000. The writers that want kbit/s scale by 0.001
    // themselves.
    stat->bitrate = static_cast<float>(Ratio(static_cast<double>(t.total_bits) * t.frequency, t.fte + t.nb));
  } else {
    t.total_bits = stat->bit_count_first + stat->bit_count_P;
    t.frequency = Ratio(img->frame_rate, fs + 1);
    stat->bitrate = static_cast<float>(Ratio(static_cast<double>(t.total_bits) * t.frequency, t.fte));
  }
  return t;
}

void ComputeLayerBitrates(const Totals& t) {
  if (t.nb <= 0) return;
  // Integer division, so the rate of the non-B pictures is cut to whole pictures per second: 30
  // with FrameSkip 3 gives 7, not 7.5.
  const int r = img->frame_rate / (inp->FrameSkip + 1);
  stat->bitrate_non_b =
      static_cast<float>(Ratio(static_cast<long double>(r) * (stat->bit_count_P + stat->bit_count_first), t.fte));
  // The average size of a B picture times r x initial_b_frames. With r = 10, initial_b_frames = 2
  // and 100000 bits in 50 B pictures, that is 2000 x 20 = 40000 bits per second.
  stat->bitrate_b =
      static_cast<float>(Ratio(static_cast<long double>(r) * stat->bit_count_B * seq->initial_b_frames, t.nb));
}

// The reference-count lines, in the wording of the console or of "stat.dat".
void PrintReferenceLines(std::FILE* f, const char* p_label, const char* b_label, int nbf) {
  // The additional frame is named only when its number is not below the regular count: with 5
  // reference frames, number 8 prints "5 (+ no. 8)", while number 3 prints just "5". The B line
  // follows the configured B count, not the number of B pictures coded.
  if (inp->AdditionalReferenceFrame >= inp->NumberRefereceFrames) {
    std::fprintf(f, "%s%d (+ no. %d)\n", p_label, inp->NumberRefereceFrames, inp->AdditionalReferenceFrame);
    if (nbf != 0) std::fprintf(f, "%s%d (+ no. %d)\n", b_label, inp->NumberRefereceFrames, inp->AdditionalReferenceFrame);
  } else {
    std::fprintf(f, "%s%d\n", p_label, inp->NumberRefereceFrames);
    if (nbf != 0) std::fprintf(f, "%s%d\n", b_label, inp->NumberRefereceFrames);
  }
}

// Any value other than 1 and 2, not just 0, gets the text of the strictest setting.
const char* SearchRestrictionText() {
  if (inp->RestrictSearchRange == 2) return "none";
  if (inp->RestrictSearchRange == 1) return "older reference frames";
  return "smaller blocks and older reference frames";
}

void PrintConsoleSummary(const Totals& t) {
  std::printf("--------------------------------------------------------------------------\n");
  // This rate leaves B pictures out of account and divides in floating point before rounding, so
  // it can differ from the Hz figure on the bit-rate line, which uses t.frequency.
  std::printf(" Freq. for encoded bitstream       : %1.0f\n",
              static_cast<double>(img->frame_rate) / (inp->FrameSkip + 1));
  std::printf(" Hadamard transform                : %s\n", inp->UseHadamard != 0 ? "Used" : "Not used");
  std::printf(" Image format                      : %dx%d\n", inp->SourceWidth, inp->SourceHeight);
  std::printf(" Error robustness                  : %s\n", inp->MbLineIntraUpdate != 0 ? "On" : "Off");
  std::printf(" Search range                      : %d\n", inp->SearchRange);
  std::printf(" MV resolution                     : %s\n", inp->MVResolution != 0 ? "1/8-pel" : "1/4-pel");
  PrintReferenceLines(stdout, " No of ref. frames used in P pred  : ", " No of ref. frames used in B pred  : ", t.nbf);
  std::printf(" Total encoding time for the seq.  : %.3f sec \n", static_cast<double>(seq->total_time_ms) * 0.001);
  std::printf(" Sequence type                     :");
  // The B count is tested first, so a nonzero SPPicturePeriodicity has no effect on the line when
  // nbf is 1 or 2.
  if (t.nbf == 1)
    std::printf(" IBPBP (QP: I %d, P %d, B %d) \n", inp->QPFirstFrame, inp->QPRemainingFrame, inp->QPBPicture);
  else if (t.nbf == 2)
    std::printf(" IBBPBBP (QP: I %d, P %d, B %d) \n", inp->QPFirstFrame, inp->QPRemainingFrame, inp->QPBPicture);
  else if (t.nbf == 0 && inp->SPPicturePeriodicity == 0)
    std::printf(" IPPP (QP: I %d, P %d) \n", inp->QPFirstFrame, inp->QPRemainingFrame);
  else
    std::printf(" I-P-P-SP-P (QP: I %d, P %d, SP (%d, %d)) \n", inp->QPFirstFrame, inp->QPRemainingFrame,
                inp->QPSPPicture, inp->QPSP2Picture);
  std::printf(" Entropy coding method             : %s\n", inp->SymbolMode != 0 ? "CABAC" : "UVLC");
  std::printf(" Search range restrictions         : %s\n", SearchRestrictionText());
  std::printf(" RD-optimized mode decision        : %s\n", inp->RDOptimization != 0 ? "used" : "not used");
  // Here and for the file format below, an unknown value is only reported as text; the run goes
  // on.
  if (inp->PartitionMode == 0)
    std::printf(" Data Partitioning Mode            : 1 partition \n");
  else if (inp->PartitionMode == 1)
    std::printf(" Data Partitioning Mode            : 3 partitions \n");
  else
    std::printf(" Data Partitioning Mode            : not supported\n");
  if (inp->OutFileMode == 0)
    std::printf(" Output File Format                : H.26L Bit Stream File Format \n");
  else if (inp->OutFileMode == 1)
    std::printf(" Output File Format                : RTP Packet File Format \n");
  else
    std::printf(" Output File Format                : not supported\n");
  std::printf("------------------ Average data all frames  ------------------------------\n");
  std::printf(" SNR Y(dB)                         : %5.2f\n", snr->avg_y);
  std::printf(" SNR U(dB)                         : %5.2f\n", snr->avg_u);
  std::printf(" SNR V(dB)                         : %5.2f\n", snr->avg_v);
  // The B share is printed under the same test by which ComputeTotals adds it to total_bits, so
  // the parts in brackets add up to the total shown.
  if (t.nb > 0)
    std::printf(" Total bits                        : %lld (I %5lld, P %5lld, B %lld) \n", t.total_bits, stat->bit_count_first,
                stat->bit_count_P, stat->bit_count_B);
  else
    std::printf(" Total bits                        : %lld (I %5lld, P %5lld) \n", t.total_bits, stat->bit_count_first,
                stat->bit_count_P);
  std::printf(" Bit rate (kbit/s)  @ %2.2f Hz     : %5.2f\n", t.frequency, stat->bitrate * 0.001);
  std::printf("--------------------------------------------------------------------------\n");
  std::printf("Exit Zelko %s encoder ver %s\n", h26l::kVersionMajor, h26l::kVersionFull);
}

// Opening with "w" discards the statistics of the previous run. The handle is kept in
// files->stat_fp, so the stream remains open when this function returns. A failure to open ends
// the run with code 500, before the run log and "data.txt" are written.
void WriteStatFile(const Totals& t) {
  files->stat_fp = h26l::open_file("stat.dat", "w");
  if (!files->stat_fp) h26l::error_exitf(500, "Error open file %s", "stat.dat");
  std::FILE* f = files->stat_fp.get();
  std::fprintf(f, " -------------------------------------------------------------- \n");
  std::fprintf(f, "  This file contains statistics for the last encoded sequence   \n");
  std::fprintf(f, " -------------------------------------------------------------- \n");
  std::fprintf(f, " Sequence                     : %s\n", inp->InputFile);
  std::fprintf(f, " No.of coded pictures         : %d\n", t.fte + t.nb);
  std::fprintf(f, " Freq. for encoded bitstream  : %3.0f\n", t.frequency);
  // The two layer rates were stored by ComputeLayerBitrates, which therefore has to run before
  // this function.
  if (t.nbf != 0) {
    std::fprintf(f, " BaseLayer Bitrate(kb/s)      : %6.2f\n", stat->bitrate_non_b * 0.001);
    std::fprintf(f, " EnhancedLyaer Bitrate(kb/s)  : %6.2f\n", stat->bitrate_b * 0.001);
  } else {
    std::fprintf(f, " Bitrate(kb/s)                : %6.2f\n", stat->bitrate * 0.001);
  }
  std::fprintf(f, " Hadamard transform           : %s\n", inp->UseHadamard != 0 ? "Used" : "Not used");
  std::fprintf(f, " Image format                 : %dx%d\n", inp->SourceWidth, inp->SourceHeight);
  std::fprintf(f, " Error robustness             : %s\n", inp->MbLineIntraUpdate != 0 ? "On" : "Off");
  std::fprintf(f, " Search range                 : %d\n", inp->SearchRange);
  std::fprintf(f, " MV resolution                : %s\n", inp->MVResolution != 0 ? "1/8-pel" : "1/4-pel");
  PrintReferenceLines(f, " No of frame used in P pred   : ", " No of frame used in B pred   : ", t.nbf);
  std::fprintf(f, " Entropy coding method        : %s\n", inp->SymbolMode != 0 ? "CABAC" : "UVLC");
  std::fprintf(f, " Search range restrictions    : %s\n", SearchRestrictionText());
  std::fprintf(f, " RD-optimized mode decision   : %s\n", inp->RDOptimization != 0 ? "used" : "not used");

  std::fprintf(f, " -------------------|---------------|---------------|\n");
  std::fprintf(f, "     Item           |     Intra     |   All frames  |\n");
  std::fprintf(f, " -------------------|---------------|---------------|\n");
  std::fprintf(f, " SNR Y(dB)          |");
  std::fprintf(f, " %5.2f         |", snr->first_y);
  std::fprintf(f, " %5.2f         |\n", snr->avg_y);
  std::fprintf(f, " SNR U/V (dB)       |");
  std::fprintf(f, " %5.2f/%5.2f   |", snr->first_u, snr->first_v);
  std::fprintf(f, " %5.2f/%5.2f   |\n", snr->avg_u, snr->avg_v);
  std::fprintf(f, " Average quant      |");
  std::fprintf(f, " %5d         |", std::abs(inp->QPFirstFrame));
  // The divisor is at least 1, so a run that counted no quantiser does not divide by zero.
  std::fprintf(f, " %5.2f         |\n", static_cast<double>(stat->quant_sum) / static_cast<double>(std::max(stat->quant_count, 1LL)));

  std::fprintf(f, "\n -------------------|---------------|\n");
  std::fprintf(f, "   Intra            |   Mode used   |\n");
  std::fprintf(f, " -------------------|---------------|\n");
  std::fprintf(f, " Mode 0  intra old\t| %5lld         |\n", stat->mode_count_I[0]);
  for (int m = 1; m < 24; ++m) std::fprintf(f, " Mode %d intra new\t| %5lld         |\n", m, stat->mode_count_I[m]);

  // Each entry is used as a format string with the same two arguments, so it must keep one %5lld
  // for the count followed by one %5.0f for the bits.
  static const char* const kInterModeLines[8] = {
      "\n Mode 0  (copy)  \t| %5lld         | %5.0f         |", "\n Mode 1  (16x16) \t| %5lld         | %5.0f         |",
      "\n Mode 2  (16x8)  \t| %5lld         | %5.0f         |", "\n Mode 3  (8x16)  \t| %5lld         | %5.0f         |",
      "\n Mode 4  (8x8)   \t| %5lld         | %5.0f         |", "\n Mode 5  (8x4)   \t| %5lld         | %5.0f         |",
      "\n Mode 6  (4x8)   \t| %5lld         | %5.0f         |", "\n Mode 7  (4x4)   \t| %5lld         | %5.0f         |",
  };
  std::fprintf(f, "\n -------------------|---------------|---------------|\n");
  std::fprintf(f, "   Inter            |   Mode used   | Vector bit use|\n");
  std::fprintf(f, " -------------------|---------------|---------------|");
  // The count is a total for the run, whereas the vector bits are averaged over p1: 9900 bits in a
  // run of 100 pictures print as 100.
  for (int m = 0; m < 8; ++m)
    std::fprintf(f, kInterModeLines[m], stat->mode_count_P[m], static_cast<double>(stat->mode_bits_P[m]) / t.p1);
  // In P pictures the intra modes are numbered after the eight inter modes, and having no vectors
  // they show no bit figure.
  std::fprintf(f, "\n Mode 8 intra old\t| %5lld         | --------------|", stat->mode_count_P[8]);
  for (int m = 9; m <= 32; ++m) std::fprintf(f, "\n Mode %d intr.new \t| %5lld         |", m, stat->mode_count_P[m]);

  // Both tests are needed: B pictures may be configured and yet none coded, for instance in a very
  // short run.
  if (t.nbf != 0 && t.nb > 0) {
    std::fprintf(f, "\n\n -------------------|---------------|\n");
    std::fprintf(f, "   B frame          |   Mode used   |\n");
    std::fprintf(f, " -------------------|---------------|");
    for (int m = 0; m < 16; ++m)
      std::fprintf(f, "\n Mode %d   \t| %5lld         |", m, stat->mode_use_Bframe[static_cast<std::size_t>(m)]);
    std::fprintf(f, "\n Mode %d intra old\t| %5lld     |", 16, stat->mode_use_Bframe[16]);
    for (int m = 17; m < kBModeCount; ++m)
      std::fprintf(f, "\n Mode %d intr.new \t| %5lld     |", m, stat->mode_use_Bframe[static_cast<std::size_t>(m)]);
  }

  // Per-picture averages: I undivided, P over the pictures after the first,
  // B over the B pictures (0 without any).
  const bool has_b = t.nbf != 0 && t.nb > 0;
  // Zero here makes per_b and IntRatio return 0, so the B column is still printed, filled with
  // zeros, and the table keeps its shape.
  const int b_count = has_b ? t.nb : 0;
  const auto per_p = [&](long long v) { return static_cast<double>(v) / t.p1; };
  const auto per_b = [&](long long v) { return Ratio(static_cast<double>(v), b_count); };
  std::fprintf(f, "\n\n -------------------|---------------|---------------|---------------|\n");
  std::fprintf(f, "  Bit usage:        |     Intra     |    Inter      |   B frame     |\n");
  std::fprintf(f, " -------------------|---------------|---------------|---------------|\n");
  std::fprintf(f, " Header+modeinfo    |");
  std::fprintf(f, " %7lld       |", stat->header_bits_by_type[kIPicture]);
  // The header row and the closing average row use integer division and drop the fraction, unlike
  // the rows between them: 1000 bits over 99 pictures show as 10 here, but would show as 10.10
  // through per_p.
  std::fprintf(f, " %7lld       |", stat->header_bits_by_type[kPPicture] / t.p1);
  std::fprintf(f, " %7lld       |", IntRatio(stat->header_bits_by_type[kBPicture], b_count));
  std::fprintf(f, "\n");
  std::fprintf(f, " CBP Y/C            |");
  std::fprintf(f, " %7.2f       |", static_cast<double>(stat->bit_use_cbp[kIPicture]));
  std::fprintf(f, " %7.2f       |", per_p(stat->bit_use_cbp[kPPicture]));
  std::fprintf(f, " %7.2f       |", per_b(stat->bit_use_cbp[kBPicture]));
  std::fprintf(f, "\n");
  std::fprintf(f, " Coeffs. Y          | %7.2f      | %7.2f       | %7.2f       |\n",
               static_cast<double>(stat->bit_use_coeff_luma[kIPicture]), per_p(stat->bit_use_coeff_luma[kPPicture]),
               per_b(stat->bit_use_coeff_luma[kBPicture]));
  std::fprintf(f, " Coeffs. C          | %7.2f       | %7.2f       | %7.2f       |\n",
               static_cast<double>(stat->bit_use_coeff_chroma[kIPicture]), per_p(stat->bit_use_coeff_chroma[kPPicture]),
               per_b(stat->bit_use_coeff_chroma[kBPicture]));
  std::fprintf(f, " Delta quant        | %7.2f       | %7.2f       | %7.2f       |\n",
               static_cast<double>(stat->bit_use_delta_qp[kIPicture]), per_p(stat->bit_use_delta_qp[kPPicture]),
               per_b(stat->bit_use_delta_qp[kBPicture]));
  std::fprintf(f, " -------------------|---------------|---------------|---------------|\n");
  std::fprintf(f, " average bits/frame |");
  // These averages cover more than the rows above: the totals also hold the macroblock-type and
  // mode bits, so the column does not add up to them.
  std::fprintf(f, " %7lld       |", t.intra_total);
  std::fprintf(f, " %7lld       |", t.p_total / t.p1);
  std::fprintf(f, " %7lld       |", IntRatio(t.b_total, b_count));
  std::fprintf(f, "\n");
  std::fprintf(f, " -------------------|---------------|---------------|---------------|\n");
  // The stream stays open in files->stat_fp, so the flush is what hands the finished text to the
  // system at this point.
  std::fflush(f);
}

// Appends one table row per run to the cumulative log, putting the heading in front when the log
// is new. A log that cannot be opened ends the run with code 500.
void WriteRunLog(const Totals& t) {
  const char* name = run_log_name();
  // The test has to come before the append open, because "a" creates a missing file and would make
  // it look as if it had existed. The handle is a temporary, so the file is closed again at the
  // end of this statement.
  const bool exists = static_cast<bool>(h26l::open_file(name, "r"));
  h26l::FilePtr log = h26l::open_file(name, "a");
  if (!log) h26l::error_exitf(500, "Error open file %s  \n", name);
  std::FILE* f = log.get();
  if (!exists) {
    static const char kDashes[] =
        " ------------------------------------------------------------------------------------------------------------"
        "---------------------------------------------------- \n";
    std::fprintf(f, "%s", kDashes);
    std::fprintf(f,
                 "|            Encoder statistics. This file is generated during first encoding session, new sessions "
                 "will be appended                                               |\n");
    std::fprintf(f, "%s", kDashes);
    std::fprintf(f,
                 "| Date  | Time  |    Sequence        |#Img|Quant1|QuantN|Format|Hadamard|Search r|#Ref |Freq |Intra "
                 "upd|SNRY 1|SNRU 1|SNRV 1|SNRY N|SNRU N|SNRV N|#Bitr P|#Bitr B|\n");
    std::fprintf(f, "%s", kDashes);
  }

  // Both strings start empty, so if the local time cannot be had the cells are printed blank
  // instead of from unset memory.
  char date[16] = "", clock[16] = "";
  const std::time_t now = std::time(nullptr);
  if (const std::tm* local = std::localtime(&now)) {
    std::strftime(date, sizeof date, "%m/%d/%y", local);
    std::strftime(clock, sizeof clock, "%H:%M:%S", local);
  }
  // Each cell shows the first five characters: MM/DD and HH:MM.
  std::fprintf(f, "| %.5s |", date);
  std::fprintf(f, " %.5s |", clock);

  const char* sequence = inp->InputFile;
  const std::size_t length = std::strlen(sequence);
  // The cell is 20 characters wide. A longer name keeps its end, where the file name stands, so a
  // path of 25 characters loses its first 5; a shorter one is padded with spaces.
  if (length > 20) {
    for (std::size_t i = length - 20; i < length; ++i) std::fprintf(f, "%c", sequence[i]);
  } else {
    std::fprintf(f, "%s", sequence);
    for (std::size_t i = length; i < 20; ++i) std::fprintf(f, " ");
  }

  std::fprintf(f, "|");
  std::fprintf(f, "%3d |", t.fte);
  std::fprintf(f, "  %2d  |", inp->QPFirstFrame);
  std::fprintf(f, "  %2d  |", inp->QPRemainingFrame);
  std::fprintf(f, "%dx%d|", inp->SourceWidth, inp->SourceHeight);
  std::fprintf(f, "%s", inp->UseHadamard == 1 ? "   ON   |" : "   OFF  |");
  std::fprintf(f, "   %2d   |", inp->SearchRange);
  std::fprintf(f, " %2d  |", inp->NumberRefereceFrames);
  // Whole pictures per second by integer division, the same value as r in ComputeLayerBitrates.
  std::fprintf(f, " %2d  |", img->frame_rate / (inp->FrameSkip + 1));
  std::fprintf(f, "%s", inp->MbLineIntraUpdate == 1 ? "   ON    |" : "   OFF   |");
  // The order must follow the heading: the first picture's Y, U and V, then the averages.
  for (float v : {snr->first_y, snr->first_u, snr->first_v, snr->avg_y, snr->avg_u, snr->avg_v})
    std::fprintf(f, "%5.3f|", v);
  // These two cells are in bits per second, not scaled to kbit/s as in the other reports. Without
  // B pictures the first holds the whole rate and the second 0, so each row has the same number of
  // columns.
  if (t.nbf != 0) {
    std::fprintf(f, "%7.0f|", stat->bitrate_non_b);
    std::fprintf(f, "%7.0f|\n", stat->bitrate_b);
  } else {
    std::fprintf(f, "%7.0f|", stat->bitrate);
    std::fprintf(f, "%7.0f|\n", 0.0);
  }
}

// Appends one line of bare numbers per run. Unlike the other files this one is optional: if it
// cannot be opened, the function returns quietly and the run continues.
void WriteDataFile(const Totals& t) {
  h26l::FilePtr data = h26l::open_file("data.txt", "a");
  if (!data) return;
  const bool has_b = t.nbf != 0 && t.nb > 0;
  const double seconds = static_cast<double>(seq->total_time_ms) * 0.001;
  // The constant zeros hold the place of four columns, so the position of each later number is
  // fixed. The last three numbers are bits per non-B picture, bits per B picture and seconds per
  // coded picture: 60 seconds for 100 + 50 pictures give 0.400. The B bits are divided only when
  // has_b holds, which rules out a zero nb.
  std::fprintf(data.get(),
               "%3d %2d %2d %2.2f %2.2f %2.2f %5lld %2.2f %2.2f %2.2f %5d %2.2f %2.2f %2.2f %5lld %5lld %.3f\n", t.fte,
               inp->QPFirstFrame, inp->QPRemainingFrame, snr->first_y, snr->first_u, snr->first_v,
               stat->bit_count_first, 0.0, 0.0, 0.0, 0, snr->avg_y, snr->avg_u, snr->avg_v,
               IntRatio(stat->bit_count + stat->bit_count_first, t.fte), has_b ? stat->bit_count_B / t.nb : 0LL,
               has_b ? Ratio(seconds, t.fte + t.nb) : Ratio(seconds, t.fte));
}

}  // namespace

// The two computing steps come first because they store the bit rates in stat that the four
// writers read.
void report_statistics() {
  const Totals totals = ComputeTotals();
  ComputeLayerBitrates(totals);
  PrintConsoleSummary(totals);
  WriteStatFile(totals);
  WriteRunLog(totals);
  WriteDataFile(totals);
  // Released only after the last reader. A second call in the same run would find these vectors
  // empty, though the B table indexes into mode_use_Bframe, so the report can be made only once.
  // clear() alone would keep the capacity; shrink_to_fit() asks for the memory back.
  stat->mode_use_Bframe.clear();
  stat->mode_use_Bframe.shrink_to_fit();
  stat->bit_use_mode_Bframe.clear();
  stat->bit_use_mode_Bframe.shrink_to_fit();
}

}  // namespace enc
