// The board of this process: the one HWAX, the kernel32 stand-in and the hosts work on
// (state_dir.h opens one from a state directory).
#pragma once

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

namespace vboard {

class Board;

// The board HWAX and kernel32 work on. If none was opened, the built-in default board is
// created in memory on first use.
Board& Current();
// Replaces the current board. Returns the new one.
Board& Open(std::unique_ptr<Board> board);
// Whether this process opened a board (Open and everything built on it), as opposed to
// having none or the one Current() made on first use. The driver opens its own board when
// none was opened (platform/hwax/driver_board.h).
bool Opened();
// Drops the current board: the process is back to having opened none.
void Close();
// Builds a board from profile JSON text in memory. Throws ProfileError.
Board& OpenProfileText(const std::string& json, const std::string& source = "profile");
// Builds the in-memory board of a parsed profile. Throws ProfileError.
Board& OpenProfile(const nlohmann::json& profile, const std::string& source = "profile");

}  // namespace vboard
