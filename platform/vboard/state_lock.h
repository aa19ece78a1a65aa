// The lock of a board state directory: every run that opens a board holds it until the board
// is closed, so runs on one board are serialised.
//
// A run that will not save takes it shared (many readers at once), a run that may save takes
// it exclusive. The lock is an advisory lock on DIR/.lock (flock together with a record lock
// on its first byte, which is what a Windows program's LockFileEx takes under Wine;
// LockFileEx on Windows), so a killed run drops it with its process.
//
// Waiting runs are served in the order they came (DIR/.lock-queue, a page every run maps):
// a run that cannot get the lock at once, or finds others waiting, draws a ticket and waits
// in a slot of the page; a writer goes in when no run with an earlier ticket waits, a reader
// when no writer with an earlier ticket waits (readers that came together share the board).
// So neither a reader nor a writer is passed by runs that came after it. Each waiting run
// holds a record lock on its slot's byte (beyond the page), so the slot of a killed run is
// known for dead and skipped. A run waits a bounded time ($BOARDKIT_LOCK_WAIT_MS, default
// 30000, at most a day; 0 tries once) and then fails naming the process that holds the board
// where the system can tell (Linux: /proc/locks) and its own place in the line.
//
// The page also keeps the board's generation, counted up by every exclusive acquisition
// before anything can be written: a run that finds the number as it left it knows that no
// other run can have changed the board in between (the driver's board re-reads nothing
// then), and a holder sees from it whether a run is waiting (waiting()). Lock files that are
// symbolic links or not plain files are refused.
//
// Within one process boards of the same directory share one lock object: a tool that opens
// its board again, or a test that opens one board twice, does not wait for itself.
#pragma once

#include <cstdint>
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

  // The board's generation after this lock's last acquisition, and what it was just before
  // it (the same for a reader, which counts nothing up): generation_before() equals the
  // generation() a run kept from its own last acquisition when no other run held the board
  // exclusively in between, so nothing can have changed. 0 and 0 when the page cannot be
  // mapped (then every acquisition counts as a change).
  uint64_t generation() const { return generation_; }
  uint64_t generation_before() const { return generation_before_; }
  // Whether another run waits for the board now (a read of the shared page, no system call).
  bool waiting() const;
  // A holder that keeps the board across its own operations and lets go as soon as another
  // run waits says so while it holds it: a run that finds the board held so waits for the
  // hand-over even when it would try only once.
  void set_lingering(bool lingering);

  // Runs waiting for DIR's lock, as the page says (tests use it to order runs without timing).
  static uint32_t Waiting(const std::filesystem::path& dir);

  // Waiting budget in milliseconds ($BOARDKIT_LOCK_WAIT_MS); BoardLockError when it is not a
  // number in range.
  static long WaitBudgetMs();
  // A wait as the busy message gives it: "250 ms", "1.5 s", "30 s".
  static std::string WaitText(long ms);

  struct Handle;  // the open lock file, per system
  struct Queue;   // the mapped page of DIR/.lock-queue

 private:
  BoardLock(std::filesystem::path dir, std::unique_ptr<Handle> handle, std::unique_ptr<Queue> queue, Access access);
  void take(Access access);
  void taken(Access access);

  std::filesystem::path dir_;
  std::unique_ptr<Handle> handle_;  // .lock
  std::unique_ptr<Queue> queue_;    // .lock-queue
  Access access_;
  uint64_t generation_ = 0, generation_before_ = 0;
  bool lingering_ = false;
};

// The lock files' names inside a state directory.
inline constexpr const char* kLockFileName = ".lock";
inline constexpr const char* kLockQueueFileName = ".lock-queue";
// The writers' queue of earlier versions, still bookkeeping where a board has one.
inline constexpr const char* kOldWriterQueueFileName = ".lock-writer";

}  // namespace vboard
