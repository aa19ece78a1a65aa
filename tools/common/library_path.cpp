/*
 * Resolves a library's path from the location of the running executable, not from the working
 * directory.
 */
#include "library_path.h"

#include <system_error>

namespace tools_common {

std::filesystem::path ToolLibraryPath(const std::string& file) {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return file;
  const std::filesystem::path beside = self.parent_path() / file;
  if (std::filesystem::exists(beside, ec)) return beside;
  // Two steps up from the executable: /usr/bin/tool gives /usr/lib/boardkit.
  const std::filesystem::path installed = self.parent_path().parent_path() / "lib" / "boardkit" / file;
  if (std::filesystem::exists(installed, ec)) return installed;
  return beside;
}

}  // namespace tools_common
