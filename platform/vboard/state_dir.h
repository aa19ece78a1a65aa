// Where a tool keeps its board when no --board is given.
//
// DefaultStateDir() is $BOARDKIT_BOARD when set, else $XDG_STATE_HOME/boardkit, else
// ~/.local/state/boardkit (on Windows %USERPROFILE% stands in for ~). A state directory holds
// profile.json and whatever the devices save beside it; board.h has OpenDirectory,
// InitDirectory and ResetDirectory, and docs/board-profile.md the layout.
#pragma once

#include <filesystem>
#include <string>

namespace vboard {

std::filesystem::path DefaultStateDir();

// A path as a user gives it (an environment variable, an argument). Under Wine a Unix path
// such as "/tmp/board" names that Unix folder (Wine's own conversion to a drive path), so
// BOARDKIT_BOARD means the same folder to the tools and to a Windows program; everywhere
// else the text is the path.
std::filesystem::path StatePathFromText(const std::string& text);

// The profile file inside a state directory.
inline std::filesystem::path ProfilePath(const std::filesystem::path& dir) {
  return dir / "profile.json";
}

}  // namespace vboard
