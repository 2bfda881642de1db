/*
 * All the fatal exits here funnel into program_exit, formatted ones by way of the shared
 * error_text, so one handler intercepts them all.
 */
#include "common/error.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace h26l {

char error_text[kErrorTextSize];

namespace {
ExitHandler exit_handler = nullptr;
}  // namespace

void set_exit_handler(ExitHandler handler) { exit_handler = handler; }

void error_exit(const char* text, int code) {
  std::fprintf(stderr, "%s\n", text);
  program_exit(code);
}

void program_exit(int code) {
  if (exit_handler) exit_handler(code);
  // Also reached if a handler returns, which keeps the [[noreturn]] promise.
  std::exit(code);
}

void error_exitf(int code, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // No argument may point into error_text, since vsnprintf is undefined for overlapping buffers.
  std::vsnprintf(error_text, kErrorTextSize, format, args);
  va_end(args);
  error_exit(error_text, code);
}

void out_of_memory_exit(const char* name) {
  error_exitf(100, "Could not allocate memory: %s", name);
}

}  // namespace h26l
