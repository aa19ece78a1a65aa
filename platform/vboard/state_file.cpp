#include "state_file.h"

#include <fstream>
#include <sstream>

#include "board.h"

namespace vboard {

void ReadStateFile(const std::filesystem::path& file,
                   const std::function<void(const ProfileNode& root)>& read) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return;
  std::stringstream text;
  text << in.rdbuf();
  try {
    const nlohmann::json state = nlohmann::json::parse(text.str());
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
