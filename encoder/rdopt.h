// Rate-distortion decision state and the simulated lossy decoders.
#pragma once

namespace enc {

void init_rdopt();
void free_rdopt();
// Per-picture update of the simulated decoders (RDOptimization 2).
void update_decoders();

}  // namespace enc
