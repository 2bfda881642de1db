// The main encoder's choices: the per-slice scan table read from the probe
// encoders' side files, the "DELTA THRESHOLD" signal and the run log name.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

#include "common/error.h"
#include "common/file.h"
#include "encoder/global.h"
#include "encoder/header.h"
#include "encoder/scan_choice.h"
#include "encoder/scan_hooks.h"

namespace enc {

int ScanChoiceTable[kScanTablePictures][kScanTableSlices];

namespace {

// The table taken as one run of pictures x slices entries: a slice index past
// the last column reaches into the following rows, as the side files' groups
// of lines do; nothing past the last entry is ever touched.
int* ScanTableEntry(std::int64_t picture, std::int64_t slice) {
  if (picture < 0 || slice < 0) return nullptr;
  const std::int64_t index = picture * kScanTableSlices + slice;
  if (index >= std::int64_t{kScanTablePictures} * kScanTableSlices) return nullptr;
  return &ScanChoiceTable[index / kScanTableSlices][index % kScanTableSlices];
}

int ScanChoice(int picture, int slice) {
  const int* entry = ScanTableEntry(picture, slice);
  return entry ? *entry : 0;
}

// Only plain bitstream files coded with UVLC carry "DELTA THRESHOLD"; the
// decoder reads every other slice as if it had sent 0.
bool SliceCarriesScanSignal() { return inp->OutFileMode == 0 && inp->SymbolMode == 0; }

// One number as "%d" reads it (white space, an optional sign, digits); false
// when there is none or it does not fit an int.
bool ReadNumber(std::FILE* f, int* value) {
  int c = std::fgetc(f);
  while (c != EOF && std::isspace(c)) c = std::fgetc(f);
  const bool negative = c == '-';
  if (c == '-' || c == '+') c = std::fgetc(f);
  if (c == EOF || !std::isdigit(c)) return false;
  std::int64_t magnitude = 0;
  for (; c != EOF && std::isdigit(c); c = std::fgetc(f)) {
    magnitude = 10 * magnitude + (c - '0');
    if (magnitude > std::int64_t{std::numeric_limits<int>::max()} + 1) return false;
  }
  if (c != EOF) std::ungetc(c, f);
  const std::int64_t v = negative ? -magnitude : magnitude;
  if (v > std::numeric_limits<int>::max()) return false;
  *value = static_cast<int>(v);
  return true;
}

// One line of a side file: the running slice index and the slice's bits.
bool ReadSliceLine(std::FILE* f, int* index, int* bits) { return ReadNumber(f, index) && ReadNumber(f, bits); }

void WarnMissingSideFile(const std::string& name) {
  std::fprintf(stderr, "Warning: cannot open the side statistics file %s; every slice is coded with the single scan\n",
               name.c_str());
}

[[noreturn]] void WrongInformation() { h26l::error_exit("Wrong Information! Exiting!", 0); }

}  // namespace

void LoadScanChoiceTable() {
  seq->slice_counter = 0;
  const std::string single_name = ScanCostFileName(inp->InputFile, inp->QPFirstFrame, false);
  const std::string double_name = ScanCostFileName(inp->InputFile, inp->QPFirstFrame, true);
  h26l::FilePtr single_file = h26l::open_file(single_name.c_str(), "r");
  h26l::FilePtr double_file = h26l::open_file(double_name.c_str(), "r");
  // Without both costs no slice can be compared: the table keeps its zeros,
  // and the per-slice signal still tells the decoder the scan.
  if (!single_file) WarnMissingSideFile(single_name);
  if (!double_file) WarnMissingSideFile(double_name);
  if (!single_file || !double_file) return;

  int single_pictures = 0, single_slices = 0, double_pictures = 0, double_slices = 0;
  if (!ReadNumber(single_file.get(), &single_pictures) || !ReadNumber(single_file.get(), &single_slices) ||
      !ReadNumber(double_file.get(), &double_pictures) || !ReadNumber(double_file.get(), &double_slices))
    WrongInformation();
  if (single_pictures != double_pictures || single_slices != double_slices) WrongInformation();

  reset_scan_state();
  // Lines go to rows strictly in file order, single_slices lines per row.
  for (int f = 0; f < single_pictures; ++f)
    for (int s = 0; s < single_slices; ++s) {
      int single_index = 0, single_bits = 0, double_index = 0, double_bits = 0;
      if (!ReadSliceLine(single_file.get(), &single_index, &single_bits) || single_index != seq->slice_counter ||
          !ReadSliceLine(double_file.get(), &double_index, &double_bits) || double_index != seq->slice_counter)
        WrongInformation();
      seq->slice_counter += 1;
      // A tie chooses the double scan.
      if (int* entry = ScanTableEntry(f, s)) *entry = single_bits >= double_bits ? 1 : 0;
    }
}

bool luma_uses_double_scan() {
  if (!SliceCarriesScanSignal()) return img->qp < 24;
  return ScanChoice(img->pic_number, img->slice_index) != 0;
}

int write_slice_scan_signal() {
  const int flag = ScanChoice(img->pic_number, img->slice_index);
  return WriteDeltaThreshold(DeltaThresholdValue(flag, img->qp));
}

void after_slice_coded() {}

void scan_setup_at_start() { LoadScanChoiceTable(); }

void scan_setup_at_end() {}

void reset_scan_state() {
  for (auto& row : ScanChoiceTable)
    for (int& entry : row) entry = 0;
}

const char* run_log_name() { return "log.dat"; }

}  // namespace enc
