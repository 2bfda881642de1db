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

// The side statistics file this probe writes, open from scan_setup_at_start
// to scan_setup_at_end.
struct ScanCostFile {
  h26l::FilePtr fp;
  std::string name;
};
ScanCostFile scan_cost_file;

}  // namespace

bool luma_uses_double_scan() { return kProbeBuild.double_scan; }

int write_slice_scan_signal() { return 0; }

void after_slice_coded() {
  // The allowance stands for the "DELTA THRESHOLD" codeword the main encoder
  // would add to a slice of this scan.
  const int allowance = DeltaThresholdBitsTable[img->qp + (kProbeBuild.double_scan ? 32 : 0)];
  std::fprintf(scan_cost_file.fp.get(), "%3d %5d\n", seq->slice_counter, stat->slice_bits + allowance);
}

void scan_setup_at_start() {
  ScanCostFile& f = scan_cost_file;
  f.name = ScanCostFileName(inp->InputFile, inp->QPFirstFrame, kProbeBuild.double_scan);
  f.fp = h26l::open_file(f.name.c_str(), "w");
  if (!f.fp) h26l::error_exitf(500, "Error open file %s", f.name.c_str());
  std::fprintf(f.fp.get(), "%d %d\n", inp->FramesToBeEncoded, ScanCostSlicesPerPicture());
  seq->slice_counter = 0;
}

void scan_setup_at_end() {
  if (!h26l::close_file_checked(scan_cost_file.fp))
    h26l::error_exitf(500, "Error writing file %s", scan_cost_file.name.c_str());
}

void reset_scan_state() { scan_cost_file = ScanCostFile{}; }

const char* run_log_name() { return kProbeBuild.run_log; }

}  // namespace enc
