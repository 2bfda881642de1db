// The decoder program.
#include "decoder/entry.h"

int main(int argc, char** argv) { return dec::decoder_program(argc, argv); }
