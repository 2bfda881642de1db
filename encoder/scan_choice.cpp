// Per-slice scan signalling and the side statistics files, shared by every
// encoder build.
#include "encoder/scan_choice.h"

#include "encoder/global.h"

namespace enc {

const int DeltaThresholdBitsTable[64] = {
    9, 9, 9, 9, 9, 9, 9, 9, 11, 9, 9, 9, 9, 9, 9, 9,  // single scan, QP 0..15
    9, 7, 7, 7, 7, 5, 5, 3, 1, 1, 1, 1, 1, 1, 1, 1,   // single scan, QP 16..31
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,   // double scan, QP 0..15
    1, 1, 1, 1, 1, 1, 1, 1, 3, 5, 5, 7, 7, 7, 7, 9,   // double scan, QP 16..31
};

int DeltaThresholdValue(int flag, int qp) {
  if (flag) return qp >= 24 ? qp - 23 : 0;
  return qp <= 23 ? qp - 24 : 0;
}

std::string ScanCostFileName(const char* input_file, int qp_first_frame, bool double_scan) {
  return std::string(input_file) + "-" + std::to_string(qp_first_frame) + (double_scan ? "-Double.txt" : "-Simple.txt");
}

int ScanCostSlicesPerPicture() {
  if (inp->SliceMode == 0 || inp->SliceArgument < 1) return 1;
  return (inp->SourceHeight / 16) * (inp->SourceWidth / 16) / inp->SliceArgument;
}

}  // namespace enc
