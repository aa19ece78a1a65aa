// Where a tool keeps its board when no --board is given.
//
// DefaultStateDir() is $BOARDKIT_BOARD when set, else $XDG_STATE_HOME/boardkit, else
// ~/.local/state/boardkit (on Windows %USERPROFILE% stands in for ~). A state directory holds
// profile.json and whatever the devices save beside it; board.h has OpenDirectory,
// InitDirectory and ResetDirectory, and docs/board-profile.md the layout.
#pragma once

#include <filesystem>

namespace vboard {

std::filesystem::path DefaultStateDir();

// The profile file inside a state directory.
inline std::filesystem::path ProfilePath(const std::filesystem::path& dir) {
  return dir / "profile.json";
}

}  // namespace vboard
