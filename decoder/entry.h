// The decoder program's entry: decoder CONFIG.
#pragma once

namespace dec {

// The whole run of the decoder program; returns 0 at the normal end.
int decoder_main(int argc, char** argv);

// decoder_main as the program runs it: an allocation that fails anywhere
// ends with the out-of-memory exit.
int decoder_program(int argc, char** argv);

}  // namespace dec
