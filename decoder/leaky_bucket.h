// The start-up check of the decoder's rate, buffer size and initial delay
// against the leaky-bucket parameters the encoder wrote.
#pragma once

#include "decoder/global.h"

namespace dec {

void check_hrd_compliance(InputSettings* inp);

}  // namespace dec
