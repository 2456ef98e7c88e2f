// A fresh folder under the system temp folder, removed with everything in
// it when the object goes away. One per test fixture.
#pragma once

#include <filesystem>
#include <string>

namespace quillory::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Whole file as bytes; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);
// Writes bytes, creating parent folders.
void write_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace quillory::testing
