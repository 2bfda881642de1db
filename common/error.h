// The single fatal path of both programs.
#pragma once

#include <cstddef>

namespace h26l {

// Size of the message buffer into which a failing function formats its text.
inline constexpr std::size_t kErrorTextSize = 300;

// The program's message buffer. Formatting into it always truncates to
// kErrorTextSize - 1 characters and terminates the text.
extern char error_text[kErrorTextSize];

// Writes text and a newline to standard error and ends the process with code.
[[noreturn]] void error_exit(const char* text, int code);

// Ends the process with code without a message of its own (for the exits
// whose message has gone to standard output already), through the same
// handler as error_exit.
[[noreturn]] void program_exit(int code);

// What error_exit and program_exit do before the process ends. The programs
// never set one and end with the code; a test harness that runs a program's entry many
// times in one process installs a handler that throws, so that the run
// returns to it instead. A handler must not return.
using ExitHandler = void (*)(int code);
void set_exit_handler(ExitHandler handler);

// Formats into error_text (bounded) and calls error_exit with it.
[[noreturn]] void error_exitf(int code, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Formats "Could not allocate memory: %s" with name and ends with code 100.
[[noreturn]] void out_of_memory_exit(const char* name);

}  // namespace h26l
