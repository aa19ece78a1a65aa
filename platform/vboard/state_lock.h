// The lock of a board state directory: every run that opens a board holds it until the board
// is closed, so runs on one board are serialised.
//
// A run that will not save takes it shared (many readers at once), a run that may save takes
// it exclusive. The lock is an advisory lock on DIR/.lock (flock together with a record lock
// on its first byte, which is what a Windows program's LockFileEx takes under Wine;
// LockFileEx on Windows), so a killed run drops it with its process. A run waits for the lock a bounded time
// ($BOARDKIT_LOCK_WAIT_MS, default 30000; 0 tries once) and then fails naming the process that
// holds the board where the system can tell (Linux: /proc/locks).
//
// Within one process boards of the same directory share one lock object: a tool that opens
// its board again, or a test that opens one board twice, does not wait for itself.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace vboard {

enum class Access { kRead, kWrite };

class BoardLock {
 public:
  // Takes (or shares within this process) the lock of DIR, which must exist. A held shared
  // lock is raised to exclusive when kWrite is asked. Throws ProfileError after the wait.
  static std::shared_ptr<BoardLock> Acquire(const std::filesystem::path& dir, Access access);
  ~BoardLock();
  BoardLock(const BoardLock&) = delete;
  BoardLock& operator=(const BoardLock&) = delete;

  Access access() const { return access_; }
  // Exclusive to shared, for a reader that had to clean up first.
  void lower_to_read();

  // Waiting budget in milliseconds ($BOARDKIT_LOCK_WAIT_MS).
  static long WaitBudgetMs();

  struct Handle;  // the open lock file, per system

 private:
  BoardLock(std::filesystem::path dir, std::unique_ptr<Handle> handle, Access access);
  void take(Access access);

  std::filesystem::path dir_;
  std::unique_ptr<Handle> handle_;
  Access access_;
};

// The lock file's name inside a state directory.
inline constexpr const char* kLockFileName = ".lock";

}  // namespace vboard
