// The end-of-run report: console summary with the exit banner, one row in
// "log.dec" and one line in "data.dec".
#pragma once

#include "decoder/global.h"

namespace dec {

void report_statistics(InputSettings* inp, ImageState* img, SnrStats* snr);

}  // namespace dec
