/*
 * Prints the run's average SNR and total decoding time to the console, then appends one row to
 * each of two text files in the working directory. The log row carries the date, the time and the
 * bitstream name, while the data row is bare numbers. The figures come from the caller's
 * structures and from the shared `sequence` totals, which are only read here, so the report must
 * follow the last decoded picture.
 */
#include "decoder/report.h"

#include <cstdio>
#include <ctime>

#include "common/error.h"
#include "common/version.h"
#include "decoder/picture.h"

namespace dec {

namespace {

constexpr const char* kLogName = "log.dec";
constexpr const char* kDataName = "data.dec";

void write_log_header(std::FILE* log) {
  std::fprintf(log, " ------------------------------------------------------------------------------------------\n");
  std::fprintf(log, "|  Decoder statistics. This file is made first time, later runs are appended               |\n");
  std::fprintf(log, " ------------------------------------------------------------------------------------------ \n");
  std::fprintf(log, "| Date  | Time  |    Sequence        |#Img|Format|SNRY 1|SNRU 1|SNRV 1|SNRY N|SNRU N|SNRV N|\n");
  std::fprintf(log, " ------------------------------------------------------------------------------------------\n");
}

// Callers use the returned handle without testing it, so a failed open has to end in the error
// call here.
h26l::FilePtr open_for_appending(const char* name) {
  h26l::FilePtr file = h26l::open_file(name, "a");
  if (!file) h26l::error_exitf(500, "Error open file %s for appending", name);
  return file;
}

}  // namespace

void report_statistics(InputSettings* inp, ImageState* img, SnrStats* snr) {
  std::printf("-------------------- Average SNR all frames ------------------------------\n");
  std::printf(" SNR Y(dB)           : %5.2f\n", static_cast<double>(snr->avg_y));
  std::printf(" SNR U(dB)           : %5.2f\n", static_cast<double>(snr->avg_u));
  std::printf(" SNR V(dB)           : %5.2f\n", static_cast<double>(snr->avg_v));
  std::printf(" Total decoding time : %.3f sec \n", static_cast<double>(sequence.total_time_ms) * 0.001);
  std::printf("--------------------------------------------------------------------------\n");
  std::printf(" Exit Zelko %s decoder, ver %s \n", h26l::kVersionMajor, h26l::kVersionFull);

  {
    // The test for an existing log must come before the append open, because mode "a" creates a
    // missing file and the header would then never be written.
    const bool exists = static_cast<bool>(h26l::open_file(kLogName, "r"));
    h26l::FilePtr log = open_for_appending(kLogName);
    if (!exists) write_log_header(log.get());
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char date[16];
    char clock[16];
    std::strftime(date, sizeof date, "%m/%d/%y", &local);
    std::strftime(clock, sizeof clock, "%H:%M:%S", &local);
    // The precision keeps the first five characters, so 03/14/25 is logged as 03/14 and, below,
    // 09:26:53 as 09:26.
    std::fprintf(log.get(), "| %1.5s |", date);
    std::fprintf(log.get(), " %1.5s |", clock);
    // Pads a short name on the left and cuts a long one to its first 20 characters, which keeps
    // the column width fixed.
    std::fprintf(log.get(), "%20.20s|", inp->bitstream_file);
    std::fprintf(log.get(), "%3d |", img->pic_number);
    std::fprintf(log.get(), "%6.3f|", static_cast<double>(snr->first_y));
    std::fprintf(log.get(), "%6.3f|", static_cast<double>(snr->first_u));
    std::fprintf(log.get(), "%6.3f|", static_cast<double>(snr->first_v));
    std::fprintf(log.get(), "%6.3f|", static_cast<double>(snr->avg_y));
    std::fprintf(log.get(), "%6.3f|", static_cast<double>(snr->avg_u));
    std::fprintf(log.get(), "%6.3f|\n", static_cast<double>(snr->avg_v));
  }

  h26l::FilePtr data = open_for_appending(kDataName);
  // Seconds per picture; a run without pictures reports 0.
  const int pictures = sequence.b_picture_count > 0 ? img->pic_number + sequence.b_picture_count - 1 : img->pic_number;
  // For example, pic_number 10 with 5 B pictures counts as 14, and 2800 ms then gives 0.2 seconds.
  const double seconds_per_picture =
      pictures > 0 ? static_cast<double>(sequence.total_time_ms) * 0.001 / pictures : 0.0;
  // The row has 16 fields separated by spaces; the literal zeros hold their places, so the
  // averages stay in fields 12 to 14 and the time in the last.
  std::fprintf(data.get(), "%3d %2d %2d %2.2f %2.2f %2.2f %5d %2.2f %2.2f %2.2f %5d %2.2f %2.2f %2.2f %5d %.3f\n",
               img->pic_number, 0, img->qp, static_cast<double>(snr->first_y), static_cast<double>(snr->first_u),
               static_cast<double>(snr->first_v), 0, 0.0, 0.0, 0.0, 0, static_cast<double>(snr->avg_y),
               static_cast<double>(snr->avg_u), static_cast<double>(snr->avg_v), 0, seconds_per_picture);
}

}  // namespace dec
