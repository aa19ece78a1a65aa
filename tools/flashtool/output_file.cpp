// Atomic output files that refuse to replace.
#include "output_file.h"

#include <string>

#include "errors.h"
#include "platform/vboard/board.h"

namespace flashtool {

void CheckOutput(const std::filesystem::path& file, bool force) {
  std::error_code ec;
  auto status = std::filesystem::symlink_status(file, ec);
  if (std::filesystem::exists(status)) {
    if (!force) throw UsageError(file.string() + " exists; give --force to replace it");
    if (std::filesystem::is_directory(status)) throw UsageError(file.string() + " is a directory; name a file to write");
  }
  std::filesystem::path folder = file.parent_path().empty() ? "." : file.parent_path();
  if (!std::filesystem::is_directory(folder, ec))
    throw UsageError("cannot write " + file.string() + ": no folder " + folder.string());
}

void WriteOutput(const std::filesystem::path& file, const std::string& text, bool force) {
  CheckOutput(file, force);
  try {
    vboard::WriteFileAtomic(file, text);
  } catch (const std::exception& e) {
    throw UsageError(std::string("cannot write ") + file.string() + ": " + e.what());
  }
}

void WriteOutput(const std::filesystem::path& file, const std::vector<uint8_t>& bytes, bool force) {
  WriteOutput(file, std::string(bytes.begin(), bytes.end()), force);
}

}  // namespace flashtool
