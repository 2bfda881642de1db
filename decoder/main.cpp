// The decoder program.
#include "common/memory.h"
#include "decoder/entry.h"

int main(int argc, char** argv) {
  // An allocation that fails anywhere ends with the out-of-memory exit.
  int status = 0;
  h26l::allocate_or_exit("main", [&] { status = dec::decoder_main(argc, argv); });
  return status;
}
