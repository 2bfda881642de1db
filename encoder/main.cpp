// The main encoder program.
#include "encoder/sequence.h"

int main(int argc, char** argv) { return enc::encoder_main(argc, argv); }
