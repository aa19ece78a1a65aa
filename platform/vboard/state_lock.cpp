// Board locks: flock on Linux, LockFileEx on Windows; who holds a board, from /proc/locks.
#include "state_lock.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "board_errors.h"
#include "programmer_hold.h"

namespace fs = std::filesystem;

namespace vboard {

namespace {

std::map<std::string, std::weak_ptr<BoardLock>>& OpenLockRegistry() {
  static std::map<std::string, std::weak_ptr<BoardLock>> locks;
  return locks;
}

std::string RegistryKey(const fs::path& dir) {
  std::error_code ec;
  fs::path canonical = fs::weakly_canonical(dir, ec);
  return (ec ? fs::absolute(dir) : canonical).lexically_normal().string();
}

constexpr long kMaxWaitMs = 24L * 60 * 60 * 1000;  // a day

}  // namespace

std::string BoardLock::WaitText(long ms) {
  if (ms < 1000) return std::to_string(ms) + " ms";
  std::string text = std::to_string(ms / 1000);
  if (long rest = ms % 1000) {
    std::string fraction = std::to_string(1000 + rest).substr(1);
    while (fraction.back() == '0') fraction.pop_back();
    text += "." + fraction;
  }
  return text + " s";
}

#if defined(_WIN32)

struct BoardLock::Handle {
  HANDLE file = INVALID_HANDLE_VALUE;
  ~Handle() {
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  }
  std::string open(const fs::path& path) {
    file = CreateFileW(path.wstring().c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    return file != INVALID_HANDLE_VALUE ? std::string() : "error " + std::to_string(GetLastError());
  }
  bool try_lock(Access access) {
    OVERLAPPED at = {};
    DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (access == Access::kWrite ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    return LockFileEx(file, flags, 0, 1, 0, &at) != 0;
  }
  void unlock() {
    OVERLAPPED at = {};
    UnlockFileEx(file, 0, 1, 0, &at);
  }
  std::string holder() const { return "another process"; }
};

#else

struct BoardLock::Handle {
  int fd = -1;
  ~Handle() {
    if (fd >= 0) ::close(fd);
  }
  // A lock file that is a symlink (dangling or not) is refused rather than followed.
  std::string open(const fs::path& path) {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd >= 0) return {};
    return errno == ELOOP ? "it is a symbolic link" : std::strerror(errno);
  }
  // Two locks on one file: flock for our own tools, and a record lock on byte 0 for Windows
  // programs under Wine, whose LockFileEx takes record locks (which ignore flock).
  bool try_lock(Access access) {
    if (::flock(fd, (access == Access::kWrite ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) return false;
    if (record_lock(access == Access::kWrite ? F_WRLCK : F_RDLCK)) return true;
    ::flock(fd, LOCK_UN);
    return false;
  }
  void unlock() {
    record_lock(F_UNLCK);
    ::flock(fd, LOCK_UN);
  }
  bool record_lock(short type) {
    struct flock range = {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = 0;
    range.l_len = 1;
    return ::fcntl(fd, F_OFD_SETLK, &range) == 0;
  }
  // "process 1234 (flashtool)" from the kernel's list of file locks, by the lock file's inode.
  std::string holder() const {
    struct stat st;
    if (::fstat(fd, &st) != 0) return "another process";
    std::ifstream locks("/proc/locks");
    const std::string inode = ":" + std::to_string(st.st_ino);
    std::string pids;
    for (std::string line; std::getline(locks, line);) {
      std::istringstream words(line);
      std::string number, kind, advisory, mode, pid, device;
      words >> number >> kind;
      if (kind == "->") continue;  // a waiter, not a holder
      words >> advisory >> mode >> pid >> device;
      if ((kind != "FLOCK" && kind != "POSIX") || device.size() < inode.size() ||
          device.compare(device.size() - inode.size(), inode.size(), inode) != 0 ||
          pid == std::to_string(::getpid()))
        continue;
      std::ifstream comm("/proc/" + pid + "/comm");
      std::string name;
      std::getline(comm, name);
      if (!pids.empty()) pids += ", ";
      pids += "process " + pid + (name.empty() ? "" : " (" + name + ")");
    }
    return pids.empty() ? "another process" : pids;
  }
};

#endif

long BoardLock::WaitBudgetMs() {
  const char* text = std::getenv("BOARDKIT_LOCK_WAIT_MS");
  if (!text || !*text) return 30000;
  long long ms = -1;
  const char* end = text + std::strlen(text);
  auto [stop, error] = std::from_chars(text, end, ms);
  if (error != std::errc() || stop != end || ms < 0 || ms > kMaxWaitMs)
    throw BoardLockError(std::string("BOARDKIT_LOCK_WAIT_MS=") + text + ": not a whole number of milliseconds from 0 to " +
                         std::to_string(kMaxWaitMs));
  return long(ms);
}

BoardLock::BoardLock(fs::path dir, std::unique_ptr<Handle> handle, std::unique_ptr<Handle> queue, Access access)
    : dir_(std::move(dir)), handle_(std::move(handle)), queue_(std::move(queue)), access_(access) {}

BoardLock::~BoardLock() { handle_->unlock(); }

void BoardLock::take(Access access) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(WaitBudgetMs());
  bool queued = false;  // a writer holding the queue lock
  for (;;) {
    bool got = false;
    if (access == Access::kWrite) {
      if (!queued) queued = queue_->try_lock(Access::kWrite);
      got = queued && handle_->try_lock(Access::kWrite);
    } else if (queue_->try_lock(Access::kRead)) {
      got = handle_->try_lock(Access::kRead);
      queue_->unlock();
    }
    if (got) {
      if (queued) queue_->unlock();
      access_ = access;
      return;
    }
    // A programmer session keeps the board for as long as its client works: no use waiting.
    if (ProgrammerHolds(dir_)) {
      if (queued) queue_->unlock();
      throw BoardLockError(dir_.string() + ": " + kProgrammerHoldsMessage + " (" + handle_->holder() +
                           "); stop the programmer session (Ctrl-C) and retry");
    }
    if (Clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (queued) queue_->unlock();
  throw BoardLockError(dir_.string() + ": the board is in use by " + handle_->holder() + "; waited " +
                       WaitText(WaitBudgetMs()) + "; retry when it is done (or set BOARDKIT_LOCK_WAIT_MS to wait longer)");
}

std::shared_ptr<BoardLock> BoardLock::Acquire(const fs::path& dir, Access access) {
  const std::string key = RegistryKey(dir);
  std::weak_ptr<BoardLock>& slot = OpenLockRegistry()[key];
  if (std::shared_ptr<BoardLock> held = slot.lock()) {
    if (access == Access::kWrite && held->access_ == Access::kRead) {
      // The caller loads the board after this, so a writer that gets in between loses nothing.
      held->handle_->unlock();
      held->take(Access::kWrite);
    }
    return held;
  }
  auto handle = std::make_unique<Handle>(), queue = std::make_unique<Handle>();
  for (auto [file, name] : {std::pair{handle.get(), kLockFileName}, std::pair{queue.get(), kWriterQueueFileName}})
    if (std::string why = file->open(dir / name); !why.empty())
      throw BoardLockError(dir.string() + ": cannot open the board's lock file " + (dir / name).string() + ": " +
                           why + "; check that it is a plain file in a folder you may write");
  std::shared_ptr<BoardLock> lock(new BoardLock(dir, std::move(handle), std::move(queue), access));
  lock->take(access);
  slot = lock;
  return lock;
}

void BoardLock::lower_to_read() {
  if (access_ == Access::kRead) return;
  // flock converts in place; a writer waiting may get in between, which is a fair order.
  handle_->unlock();
  take(Access::kRead);
}

}  // namespace vboard
