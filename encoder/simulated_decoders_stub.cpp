// Stand-in for the simulated lossy decoders until they exist: RDOptimization
// 2 ends the run at its first measurement. The simulated-decoder task
// replaces this file.
#include "common/error.h"
#include "encoder/simulated_decoders.h"

namespace enc {

int simulated_luma_distortion(int, int) {
  h26l::error_exit("Simulated lossy decoders (RDOptimization 2) are not available in this build", 600);
}
void keep_simulated_candidate() {}
void deblock_simulated_decoders() {}
void update_decoders() {}

}  // namespace enc
