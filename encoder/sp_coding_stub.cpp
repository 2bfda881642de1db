// Stand-in for the SP-picture block coders: until they exist an SP picture
// whose macroblock is coded inter ends the run with a clear message (intra
// macroblocks of SP pictures use the ordinary coders). The SP-picture task
// replaces this file.
#include "common/error.h"
#include "encoder/sp_coding.h"

namespace enc {

namespace {
[[noreturn]] void NotBuilt() { h26l::error_exit("Inter coding of SP pictures is not available in this build", 600); }
}  // namespace

int code_luma4x4_sp(int, int, int*) { NotBuilt(); }
int copy_luma4x4_sp(int, int) { NotBuilt(); }
int code_chroma_sp(int, int) { NotBuilt(); }

}  // namespace enc
