// Stand-in for the rate-distortion state so that the picture loop runs before
// it exists. The rate-distortion task deletes this file.
#include "encoder/rdopt.h"

namespace enc {

void init_rdopt() {}
void free_rdopt() {}
void update_decoders() {}

}  // namespace enc
