// The decoder configuration file: eleven values, one per line, each the
// leading token of its line; the rest of a line is a comment.
#pragma once

#include <cstdio>

#include "common/file.h"

#include "decoder/global.h"

namespace dec {

// Reads the configuration, opens the trace, bitstream, output and reference
// files, prints the start-up banner and runs the leaky-bucket check.
void read_decoder_config(InputSettings* inp, const char* config_file);

// Opens an output file for writing from its start without emptying it first:
// the bytes are written over the old ones and finish_output_file cuts the
// file to what was written. A benchmark or test that decodes again in the
// same folder then reuses the pages the last run wrote, where emptying the
// file would free them and have the file system allocate them (and write the
// old ones back) anew. Fails where fopen(name, "w") fails.
h26l::FilePtr open_output_file(const char* name);

// Flushes a file opened by open_output_file and, when it is a regular file,
// cuts it to the bytes written (its old content may run on past them).
void finish_output_file(std::FILE* file);

// Reads the eleven values and checks them (the fatal exits of a bad value).
void read_config_values(InputSettings* inp, std::FILE* file);

}  // namespace dec
