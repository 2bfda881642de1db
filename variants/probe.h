// What tells the two probe encoders apart: the scan they code every slice
// with and the name of their run log. The rest of a probe build is
// probe_hooks.cpp on the shared encoder core.
#pragma once

namespace enc {

struct ProbeBuild {
  bool double_scan;     // every luma 4x4 block with the double scan, else the single
  const char* run_log;  // in place of "log.dat"
};

// Defined by probe_double.cpp or probe_single.cpp.
extern const ProbeBuild kProbeBuild;

}  // namespace enc
