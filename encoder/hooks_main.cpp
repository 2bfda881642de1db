// The main encoder's choices: the per-slice scan table read from the probe
// encoders' side files, the "DELTA THRESHOLD" signal and the run log name.
#include "common/syntax_element.h"
#include "encoder/global.h"
#include "encoder/header.h"
#include "encoder/scan_hooks.h"

namespace enc {

// 1 where the slice [picture][slice] is coded with the double scan.
int ScanChoiceTable[kScanTablePictures][kScanTableSlices];

namespace {

int ScanChoice(int picture, int slice) {
  if (picture < 0 || picture >= kScanTablePictures || slice < 0 || slice >= kScanTableSlices) return 0;
  return ScanChoiceTable[picture][slice];
}

// Reads the probe encoders' side files into ScanChoiceTable. Until that
// reader exists the table stays all zero: every slice uses the single scan.
void LoadScanChoiceTable() { slice_counter = 0; }

}  // namespace

bool luma_uses_double_scan() { return ScanChoice(img->pic_number, img->slice_index) != 0; }

int write_slice_scan_signal() {
  const int flag = ScanChoice(img->pic_number, img->slice_index);
  return WriteDeltaThreshold(DeltaThresholdValue(flag, img->qp));
}

void after_slice_coded() {}

void scan_setup_at_start() { LoadScanChoiceTable(); }

void scan_setup_at_end() {}

const char* run_log_name() { return "log.dat"; }

}  // namespace enc
