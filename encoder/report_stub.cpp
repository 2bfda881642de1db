// Stand-in for the end-of-run report so that a run ends normally before the
// report exists. The report task deletes this file.
#include "encoder/report.h"

namespace enc {

void report_statistics() {}

}  // namespace enc
