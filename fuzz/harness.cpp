/*
 * Runs program entries inside the fuzzing process. Entering the scratch directory also installs a
 * handler that throws ProgramExit, which run_program catches and turns into a status. Without that
 * earlier call, an error exit would not come back this way.
 */
#include "fuzz/harness.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <unistd.h>

#include "common/error.h"

namespace h26l::fuzz {

namespace {

std::filesystem::path scratch;

void remove_scratch() {
  if (scratch.empty()) return;
  std::error_code ignored;
  // Steps out of the directory before deleting it; errors are ignored because the process is
  // ending.
  std::filesystem::current_path(scratch.parent_path(), ignored);
  std::filesystem::remove_all(scratch, ignored);
}

[[noreturn]] void throw_program_exit(int code) { throw ProgramExit{code}; }

}  // namespace

void enter_scratch_directory() {
  if (!scratch.empty()) return;
  std::string name = (std::filesystem::temp_directory_path() / "h26l-fuzz-XXXXXX").string();
  if (!mkdtemp(name.data())) {
    std::perror("mkdtemp");
    std::abort();
  }
  scratch = name;
  std::filesystem::current_path(scratch);
  std::atexit(remove_scratch);
  set_exit_handler(throw_program_exit);
}

void write_file(const std::string& name, const void* data, std::size_t size) {
  std::FILE* f = std::fopen(name.c_str(), "wb");
  if (!f || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0) {
    std::perror(name.c_str());
    std::abort();
  }
}

int run_program(const std::function<int()>& entry) {
  // Other exceptions pass through to the caller.
  try {
    return entry();
  } catch (const ProgramExit& e) {
    return e.code;
  }
}

}  // namespace h26l::fuzz
