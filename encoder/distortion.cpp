#include "encoder/distortion.h"

#include "common/kernels.h"

namespace enc {

int SATD4x4(int use_hadamard, const int diff[4][4]) {
  const h26l::SadKernels& k = h26l::sad_kernels();
  return use_hadamard ? k.satd_residual(&diff[0][0], 4, 4, 4) : k.sad_residual(&diff[0][0], 4, 4, 4);
}

}  // namespace enc
