// The main encoder program.
#include "common/memory.h"
#include "encoder/sequence.h"

int main(int argc, char** argv) {
  // An allocation that fails anywhere ends with the out-of-memory exit.
  int status = 0;
  h26l::allocate_or_exit("main", [&] { status = enc::encoder_main(argc, argv); });
  return status;
}
