// encoder-probe-single: every luma 4x4 block with the single scan; writes
// "<InputFile>-<QPFirstFrame>-Simple.txt" and the run log "SimpleLog.txt".
#include "variants/probe.h"

namespace enc {

const ProbeBuild kProbeBuild{false, "SimpleLog.txt"};

}  // namespace enc
