// The decoder configuration file: eleven values, one per line, each the
// leading token of its line; the rest of a line is a comment.
#pragma once

#include <cstdio>

#include "decoder/global.h"

namespace dec {

// Reads the configuration, opens the trace, bitstream, output and reference
// files, prints the start-up banner and runs the leaky-bucket check.
void read_decoder_config(InputSettings* inp, const char* config_file);

// Reads the eleven values and checks them (the fatal exits of a bad value).
void read_config_values(InputSettings* inp, std::FILE* file);

}  // namespace dec
