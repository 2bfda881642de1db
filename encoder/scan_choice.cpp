// Per-slice scan signalling shared by every encoder build.
#include "encoder/scan_hooks.h"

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

}  // namespace enc
