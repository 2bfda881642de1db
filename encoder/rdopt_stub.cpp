// Stand-in for the rate-distortion state so that the picture loop runs before
// it exists. The rate-distortion task deletes this file.
#include "common/error.h"
#include "encoder/rdopt.h"

namespace enc {

void init_rdopt() {}
void free_rdopt() {}
void update_decoders() {}
void RD_Macroblock_Mode_Decision() {
  h26l::error_exit("Rate-distortion optimised mode decision (RDOptimization 1, 2) is not available in this build", 600);
}

}  // namespace enc
