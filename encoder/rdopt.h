// Rate-distortion decision state and the simulated lossy decoders.
#pragma once

namespace enc {

void init_rdopt();
void free_rdopt();
// Decides and codes the current macroblock by rate-distortion optimisation
// (RDOptimization 1 and 2).
void RD_Macroblock_Mode_Decision();
// Per-picture update of the simulated decoders (RDOptimization 2).
void update_decoders();

}  // namespace enc
