// The board of this process: the one HWAX, kernel32 and the hosts work on (current_board.h).
#include "current_board.h"

#include "board.h"
#include "profile_source.h"

namespace vboard {

namespace {
// Hosts call the platform from one thread at a time, as the deliverables require.
std::unique_ptr<Board>& Slot() {
  static std::unique_ptr<Board> board;
  return board;
}
// Whether a board was opened on purpose (Open), not made on first use by Current().
bool& OpenedSlot() {
  static bool opened = false;
  return opened;
}
}  // namespace

Board& Current() {
  std::unique_ptr<Board>& board = Slot();
  if (!board) board = std::make_unique<Board>(DefaultProfile(), "built-in profile");
  return *board;
}

Board& Open(std::unique_ptr<Board> board) {
  Slot() = std::move(board);
  OpenedSlot() = true;
  return *Slot();
}

bool Opened() { return OpenedSlot(); }

void Close() {
  Slot().reset();
  OpenedSlot() = false;
}

Board& OpenProfile(const nlohmann::json& profile, const std::string& source) {
  return Open(std::make_unique<Board>(profile, source));
}

Board& OpenProfileText(const std::string& json, const std::string& source) {
  return OpenProfile(ParseProfileText(json, source), source);
}

}  // namespace vboard
