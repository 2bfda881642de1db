// The decoder program's entry: decoder CONFIG.
#pragma once

namespace dec {

// The whole run of the decoder program; returns 0 at the normal end.
int decoder_main(int argc, char** argv);

}  // namespace dec
