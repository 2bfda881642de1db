#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "decoder/config.h"

namespace {

std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_all(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace

// An output file written over an older one holds exactly the new bytes,
// whether the old content was longer, shorter or missing.
TEST(DecoderOutputFile, HoldsExactlyWhatWasWrittenOverAnyOldContent) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("h26l-output-file-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  std::filesystem::create_directories(dir);
  const std::string fresh = "new picture bytes";
  struct Case {
    const char* name;
    bool exists;
    std::string old_content;
  };
  const Case cases[] = {{"longer", true, std::string(1000, 'x')}, {"shorter", true, "ab"}, {"missing", false, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path path = dir / c.name;
    std::filesystem::remove(path);
    if (c.exists) write_all(path, c.old_content);
    h26l::FilePtr file = dec::open_output_file(path.c_str());
    ASSERT_TRUE(file);
    std::fwrite(fresh.data(), 1, fresh.size(), file.get());
    dec::finish_output_file(file.get());
    file.reset();
    EXPECT_EQ(read_all(path), fresh);
  }
  // Nothing written at all: an old file ends empty, as a fresh one would.
  write_all(dir / "longer", "old");
  h26l::FilePtr empty = dec::open_output_file((dir / "longer").c_str());
  dec::finish_output_file(empty.get());
  empty.reset();
  EXPECT_EQ(std::filesystem::file_size(dir / "longer"), 0u);
  // A folder that does not exist fails the open, as fopen would.
  EXPECT_FALSE(dec::open_output_file((dir / "no-such-folder" / "out.yuv").c_str()));
  std::filesystem::remove_all(dir);
}
