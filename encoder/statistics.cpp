// The statistics record.
#include "encoder/statistics.h"

#include <new>

#include "common/error.h"
#include "encoder/global.h"

namespace enc {

namespace {
Statistics statistics_record;
}  // namespace

// The pointer itself is const, so stat refers to this one static record for the whole run.
Statistics* const stat = &statistics_record;

void reset_stat() { reset_record(stat); }

void init_stat() {
  // assign replaces earlier contents, so a repeated call starts again from 41 zeros.
  h26l::allocate_or_exit("init_stat: stat->mode_use_Bframe", [&] { stat->mode_use_Bframe.assign(kBModeCount, 0); });
  h26l::allocate_or_exit("init_stat: stat->bit_use_mode_Bframe",
                         [&] { stat->bit_use_mode_Bframe.assign(kBModeCount, 0); });
}

}  // namespace enc
