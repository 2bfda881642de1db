/*
 * Both formatting functions build their text in the shared error_text, then leave through
 * error_exit.
 */
#include "common/error.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace h26l {

char error_text[kErrorTextSize];

// std::exit flushes open C streams but runs no destructors of callers' locals.
void error_exit(const char* text, int code) {
  std::fprintf(stderr, "%s\n", text);
  std::exit(code);
}

// Arguments must not point into error_text, which vsnprintf overwrites while reading them.
void error_exitf(int code, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(error_text, kErrorTextSize, format, args);
  va_end(args);
  error_exit(error_text, code);
}

void out_of_memory_exit(const char* name) {
  error_exitf(100, "Could not allocate memory: %s", name);
}

}  // namespace h26l
