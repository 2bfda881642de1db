// What the fuzz targets share: a scratch directory to run in, and the error
// exits of the programs turned into a return to the harness.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace h26l::fuzz {

// Thrown by the exit handler the harness installs in place of the process
// exit; a documented error exit is a valid outcome of an input.
struct ProgramExit {
  int code;
};

// Creates a fresh scratch directory, makes it the working directory and
// installs the throwing exit handler. The directory and what the runs left
// in it are removed when the process ends.
void enter_scratch_directory();

// Writes bytes to a file of the working directory.
void write_file(const std::string& name, const void* data, std::size_t size);

// Runs one program entry; an error exit ends it as a return with its code.
int run_program(const std::function<int()>& entry);

}  // namespace h26l::fuzz
