// Owning handle for C streams: the file is closed when the handle goes.
#pragma once

#include <cstdio>
#include <memory>

namespace h26l {

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

inline FilePtr open_file(const char* name, const char* mode) { return FilePtr(std::fopen(name, mode)); }

// Closes the stream and reports whether everything written reached the file.
inline bool close_file_checked(FilePtr& f) {
  if (!f) return true;
  const bool ok = std::ferror(f.get()) == 0;
  const bool closed = std::fclose(f.release()) == 0;
  return ok && closed;
}

}  // namespace h26l
