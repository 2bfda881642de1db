// The decoder configuration file: eleven values, one per line, each the
// leading token of its line; the rest of a line is a comment.
#pragma once

#include <cstdio>

#include "common/file.h"
#include "decoder/global.h"

namespace dec {

// The run's files, opened by read_decoder_config (the bitstream through
// OpenInputBitstream) and closed by main, with the state of the reader of
// the bitstream and of the trace writer.
struct DecoderFiles {
  // The trace file's stdio buffer (64 KiB blocks: the trace runs to about a
  // megabyte per CIF I picture, and larger blocks cost more in fresh pages
  // than they save in writes). It comes before the file so that it outlives
  // it: an exit path may close the file as late as exit().
  char trace_buffer[1 << 16];
  h26l::FilePtr bitstream_fp;
  h26l::FilePtr output_fp;
  h26l::FilePtr reference_fp;                    // null when the reference file does not exist
  h26l::FilePtr trace_fp;                        // "trace_dec.txt"
  long long trace_bit_counter = 0;               // bits of the codewords traced so far
  int slice_buffer_limit = kMaxSliceBufferSize;  // largest slice the reader holds (tests lower it)

  // Closes the files; the trace count and the slice limit start afresh.
  void reset();
};
extern DecoderFiles files;

// Reads the configuration, opens the trace, bitstream, output and reference
// files, prints the start-up banner and runs the leaky-bucket check.
void read_decoder_config(InputSettings* inp, const char* config_file);

// Reads the eleven values and checks them (the fatal exits of a bad value).
void read_config_values(InputSettings* inp, std::FILE* file);

}  // namespace dec
