// A fresh directory under the system's temporary folder, removed with everything in it
// when the object goes: the one scratch directory of every native test.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace boardkit_test {

class ScratchDir {
 public:
  // `prefix` names the directory ("<prefix>-XXXXXX") so that a leftover one says whose it is.
  explicit ScratchDir(const std::string& prefix = "boardkit-test") {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a scratch directory " + pattern);
    path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace boardkit_test
