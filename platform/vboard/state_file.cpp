// Reading and writing a device's own JSON file in the board's state directory
// (state_file.h).
#include "state_file.h"

#include <fstream>
#include <sstream>

#include "board_errors.h"
#include "file_io.h"

namespace vboard {

void ReadStateFile(const std::filesystem::path& file,
                   const std::function<void(const ProfileNode& root)>& read) {
  std::optional<std::vector<uint8_t>> bytes = ReadStateBytes(file, kMaxProfileFileSize);
  if (!bytes) return;
  const std::string text(bytes->begin(), bytes->end());
  // Syntax errors and numbers out of range with their line and column, as a profile's are.
  const nlohmann::json state = ParseProfileText(text, file.string());
  try {
    read(ProfileNode(state, ""));
  } catch (const SettingError& e) {
    throw ProfileError(file.string() + ": " + (e.pointer.empty() ? "/" : e.pointer) + ": " + e.problem);
  } catch (const nlohmann::json::exception& e) {
    throw ProfileError(file.string() + ": " + e.what());
  }
}

void WriteStateFile(const std::filesystem::path& file, const nlohmann::json& state) {
  WriteFileAtomic(file, state.dump(2) + "\n");
}

}  // namespace vboard
