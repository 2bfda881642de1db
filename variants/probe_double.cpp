// encoder-probe-double: every luma 4x4 block with the double scan; writes
// "<InputFile>-<QPFirstFrame>-Double.txt" and the run log "DoubleLog.txt".
#include "variants/probe.h"

namespace enc {

const ProbeBuild kProbeBuild{true, "DoubleLog.txt"};

}  // namespace enc
