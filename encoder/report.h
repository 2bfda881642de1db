// The end-of-run summary, "stat.dat" and the cumulative logs.
#pragma once

namespace enc {

void report_statistics();

}  // namespace enc
