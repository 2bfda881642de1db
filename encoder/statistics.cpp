// The statistics record.
#include "encoder/statistics.h"

#include <new>

#include "common/error.h"
#include "encoder/global.h"

namespace enc {

namespace {
Statistics statistics_record;
}  // namespace

Statistics* const stat = &statistics_record;

void init_stat() {
  try {
    stat->mode_use_Bframe.assign(kBModeCount, 0);
  } catch (const std::bad_alloc&) {
    h26l::out_of_memory_exit("init_stat: stat->mode_use_Bframe");
  }
  try {
    stat->bit_use_mode_Bframe.assign(kBModeCount, 0);
  } catch (const std::bad_alloc&) {
    h26l::out_of_memory_exit("init_stat: stat->bit_use_mode_Bframe");
  }
}

}  // namespace enc
