// The probe encoders: one luma scan throughout, no "DELTA THRESHOLD" element,
// and for every coded slice one line of its bits in the side statistics file
// that the main encoder reads to choose its scans.
#include <cstdio>
#include <string>

#include "common/error.h"
#include "common/file.h"
#include "encoder/global.h"
#include "encoder/scan_choice.h"
#include "encoder/scan_hooks.h"
#include "variants/probe.h"

namespace enc {

namespace {

h26l::FilePtr scan_cost_fp;
std::string scan_cost_name;

}  // namespace

bool luma_uses_double_scan() { return kProbeBuild.double_scan; }

int write_slice_scan_signal() { return 0; }

void after_slice_coded() {
  // The allowance stands for the "DELTA THRESHOLD" codeword the main encoder
  // would add to a slice of this scan.
  const int allowance = DeltaThresholdBitsTable[img->qp + (kProbeBuild.double_scan ? 32 : 0)];
  std::fprintf(scan_cost_fp.get(), "%3d %5d\n", slice_counter, stat->slice_bits + allowance);
}

void scan_setup_at_start() {
  scan_cost_name = ScanCostFileName(inp->InputFile, inp->QPFirstFrame, kProbeBuild.double_scan);
  scan_cost_fp = h26l::open_file(scan_cost_name.c_str(), "w");
  if (!scan_cost_fp) h26l::error_exitf(500, "Error open file %s", scan_cost_name.c_str());
  std::fprintf(scan_cost_fp.get(), "%d %d\n", inp->FramesToBeEncoded, ScanCostSlicesPerPicture());
  slice_counter = 0;
}

void scan_setup_at_end() {
  if (!h26l::close_file_checked(scan_cost_fp)) h26l::error_exitf(500, "Error writing file %s", scan_cost_name.c_str());
}

const char* run_log_name() { return kProbeBuild.run_log; }

}  // namespace enc
