// What every encoder build shares of the per-slice scan choice: the
// "DELTA THRESHOLD" value and its allowances, and the side statistics files.
#pragma once

#include <string>

namespace enc {

// Bits of the "DELTA THRESHOLD" codeword a slice would cost: [qp] for a slice
// coded with the single scan, [qp + 32] for one coded with the double scan.
extern const int DeltaThresholdBitsTable[64];

// The "DELTA THRESHOLD" value of a slice marked double (flag 1) or single
// (flag 0) at quantiser qp.
int DeltaThresholdValue(int flag, int qp);

// The side statistics file of one probe scan: "<input>-<qp>-Double.txt" or
// "<input>-<qp>-Simple.txt" beside the source sequence.
std::string ScanCostFileName(const char* input_file, int qp_first_frame, bool double_scan);
// Slices per picture announced in a side file's first line for the current
// settings (1 without slices, or when SliceArgument gives no divisor).
int ScanCostSlicesPerPicture();

}  // namespace enc
