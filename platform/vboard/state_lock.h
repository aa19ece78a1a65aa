// The lock of a board state directory: every run that opens a board holds it until the board
// is closed, so runs on one board are serialised.
//
// A run that will not save takes it shared (many readers at once), a run that may save takes
// it exclusive. The lock is an advisory lock on DIR/.lock (flock together with a record lock
// on its first byte, which is what a Windows program's LockFileEx takes under Wine;
// LockFileEx on Windows), so a killed run drops it with its process. Writers come first: a
// writer takes the queue lock DIR/.lock-writer before it waits for .lock and lets go of it
// once it holds .lock; a reader passes through the queue lock (takes it shared and drops it
// at once), so a reader that arrives while a writer waits queues behind it instead of
// keeping it out for good. A run waits for the lock a bounded time ($BOARDKIT_LOCK_WAIT_MS,
// default 30000, at most a day; 0 tries once) and then fails naming the process that holds
// the board where the system can tell (Linux: /proc/locks). Lock files that are symbolic
// links are refused.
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
  // lock is raised to exclusive when kWrite is asked. Throws BoardLockError after the wait.
  static std::shared_ptr<BoardLock> Acquire(const std::filesystem::path& dir, Access access);
  ~BoardLock();
  BoardLock(const BoardLock&) = delete;
  BoardLock& operator=(const BoardLock&) = delete;

  Access access() const { return access_; }
  // Exclusive to shared, for a reader that had to clean up first.
  void lower_to_read();

  // Waiting budget in milliseconds ($BOARDKIT_LOCK_WAIT_MS); BoardLockError when it is not a
  // number in range.
  static long WaitBudgetMs();
  // A wait as the busy message gives it: "250 ms", "1.5 s", "30 s".
  static std::string WaitText(long ms);

  struct Handle;  // the open lock file, per system

 private:
  BoardLock(std::filesystem::path dir, std::unique_ptr<Handle> handle, std::unique_ptr<Handle> queue,
            Access access);
  void take(Access access);

  std::filesystem::path dir_;
  std::unique_ptr<Handle> handle_;  // .lock
  std::unique_ptr<Handle> queue_;   // .lock-writer
  Access access_;
};

// The lock files' names inside a state directory.
inline constexpr const char* kLockFileName = ".lock";
inline constexpr const char* kWriterQueueFileName = ".lock-writer";

}  // namespace vboard
