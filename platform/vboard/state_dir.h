// Where a tool keeps its board when no --board is given.
//
// DefaultStateDir() is $BOARDKIT_BOARD when set, else $XDG_STATE_HOME/boardkit, else
// ~/.local/state/boardkit (on Windows %USERPROFILE% stands in for ~). A state directory holds
// profile.json and whatever the devices save beside it (docs/board-profile.md has the
// layout); OpenDirectory makes its board the current one, InitDirectory and ResetDirectory
// are "board init" and "board reset".
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "state_lock.h"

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

class Board;

// Opens (creating from the built-in profile on first use) the board in a state directory and
// makes it the current one (current_board.h). A directory that is neither empty nor holds a
// profile.json is refused. The board holds the directory's lock (state_lock.h) until it is
// replaced: exclusive for kWrite, the default, shared for kRead (such a board never saves).
// First use and the cleanup of an interrupted save take the lock exclusively for a moment.
// Throws ProfileError.
Board& OpenDirectory(const std::filesystem::path& dir);
Board& OpenDirectory(const std::filesystem::path& dir, Access access);

// "board init": checks the profile (the file, or the built-in one when empty) and only then
// makes DIR a fresh board of it: profile.json replaced, every device's saved state reset.
// Throws ProfileError with DIR untouched. Both return what the recovery of an interrupted
// change had to report (a commit record put aside), as a board opened has it in warnings().
std::vector<std::string> InitDirectory(const std::filesystem::path& dir,
                                       const std::filesystem::path& profile_file = {});
// "board reset": keeps DIR's profile.json and resets every device's saved state to what the
// profile says. Throws ProfileError (DIR untouched) when the profile no longer checks.
std::vector<std::string> ResetDirectory(const std::filesystem::path& dir);

}  // namespace vboard
