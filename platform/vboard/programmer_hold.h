// The mark of a board whose flash chip an external programmer holds (`boardctl board
// programmer` with a client connected): the board is off, and a run that cannot get the
// board's lock is told so at once instead of waiting for it.
//
// The mark is a lock of its own on DIR/.lock-programmer, taken exclusively by the session
// while it holds the board's lock and dropped with it (or with the process, when it is
// killed), so a mark never outlives its session. Windows programs under Wine cannot hold a
// programmer session; there ProgrammerHolds() is always false.
#pragma once

#include <filesystem>
#include <memory>

namespace vboard {

inline constexpr const char* kProgrammerLockFileName = ".lock-programmer";
// What a run that finds the board held by a programmer is told.
inline constexpr const char* kProgrammerHoldsMessage = "the board is off: an external programmer holds its flash chip";

class ProgrammerHold {
 public:
  // Marks DIR; throws BoardLockError when another session holds the mark.
  static std::unique_ptr<ProgrammerHold> Take(const std::filesystem::path& dir);
  ~ProgrammerHold();
  ProgrammerHold(const ProgrammerHold&) = delete;
  ProgrammerHold& operator=(const ProgrammerHold&) = delete;

 private:
  explicit ProgrammerHold(int fd) : fd_(fd) {}
  int fd_;
};

// Whether a programmer session holds DIR's flash chip now.
bool ProgrammerHolds(const std::filesystem::path& dir);

}  // namespace vboard
