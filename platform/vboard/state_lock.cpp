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
#include <sys/mman.h>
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

namespace board_lock_files {

// The page of DIR/.lock-queue, the same layout for 32- and 64-bit programs. A new (zero) file
// is an empty line. Byte locks beyond the page: kMetaByte while a run changes the slots, and
// one per slot while its run waits.
struct QueueSlot {
  uint64_t ticket;  // 0: free
  uint32_t pid;
  uint32_t writer;
};
struct QueuePage {
  uint64_t generation;
  uint64_t next_ticket;
  uint32_t waiting;    // slots taken (a killed run's until someone sweeps it)
  uint32_t lingering;  // a holder that keeps the board between its calls and lets go when asked
  uint8_t reserved[40];
  QueueSlot slots[(4096 - 64) / sizeof(QueueSlot)];
};
static_assert(sizeof(QueuePage) == 4096);
constexpr uint64_t kMetaByte = 0x100000;
constexpr uint32_t kSlots = sizeof(QueuePage::slots) / sizeof(QueueSlot);
uint64_t SlotByte(uint32_t slot) { return kMetaByte + 1 + slot; }

template <class T>
T PageLoad(const T& field) {
  return __atomic_load_n(&field, __ATOMIC_SEQ_CST);
}
template <class T>
void PageStore(T& field, T value) {
  __atomic_store_n(&field, value, __ATOMIC_SEQ_CST);
}

#if defined(_WIN32)

uint32_t LockProcessId() { return uint32_t(GetCurrentProcessId()); }
void LockPause() { Sleep(1); }

// An open lock file: record locks on single bytes, and a shared mapping of its start.
struct LockFile {
  HANDLE file = INVALID_HANDLE_VALUE;
  HANDLE mapping = nullptr;
  void* view = nullptr;
  ~LockFile() {
    if (view) UnmapViewOfFile(view);
    if (mapping) CloseHandle(mapping);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  }
  std::string open(const fs::path& path) {
    file = CreateFileW(path.wstring().c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    return file != INVALID_HANDLE_VALUE ? std::string() : "error " + std::to_string(GetLastError());
  }
  bool lock_byte(uint64_t at, bool exclusive, bool wait) {
    OVERLAPPED where = {};
    where.Offset = DWORD(at);
    where.OffsetHigh = DWORD(at >> 32);
    DWORD flags = (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY) | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    return LockFileEx(file, flags, 0, 1, 0, &where) != 0;
  }
  void unlock_byte(uint64_t at) {
    OVERLAPPED where = {};
    where.Offset = DWORD(at);
    where.OffsetHigh = DWORD(at >> 32);
    UnlockFileEx(file, 0, 1, 0, &where);
  }
  // The lock of the line's slots, held for a few page writes. Wine cannot wait for a lock a
  // Linux process holds, so this asks again until it is granted.
  bool lock_meta() {
    for (int round = 0; !lock_byte(kMetaByte, true, false); ++round) Sleep(round < 64 ? 0 : 1);
    return true;
  }
  // Nobody holds the byte: a lock of it is granted at once (and given back).
  bool byte_free(uint64_t at) {
    if (!lock_byte(at, true, false)) return false;
    unlock_byte(at);
    return true;
  }
  void* map(size_t size) {
    LARGE_INTEGER length;
    if (!GetFileSizeEx(file, &length)) return nullptr;
    if (uint64_t(length.QuadPart) < size) {
      length.QuadPart = LONGLONG(size);
      if (!SetFilePointerEx(file, length, nullptr, FILE_BEGIN) || !SetEndOfFile(file)) return nullptr;
    }
    mapping = CreateFileMappingW(file, nullptr, PAGE_READWRITE, 0, DWORD(size), nullptr);
    if (mapping) view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, size);
    return view;
  }
};

}  // namespace board_lock_files
using namespace board_lock_files;

struct BoardLock::Handle : LockFile {
  bool try_lock(Access access) { return lock_byte(0, access == Access::kWrite, false); }
  void unlock() { unlock_byte(0); }
  std::string holder() const { return "another process"; }
};

#else

uint32_t LockProcessId() { return uint32_t(::getpid()); }
void LockPause() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

struct LockFile {
  int fd = -1;
  void* view = nullptr;
  size_t mapped = 0;
  ~LockFile() {
    if (view) ::munmap(view, mapped);
    if (fd >= 0) ::close(fd);
  }
  // A lock file that is a symlink (dangling or not) is refused rather than followed, and so
  // is one that is not a plain file (a FIFO would block the open, so none is waited for).
  std::string open(const fs::path& path) {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
    if (fd < 0) return errno == ELOOP ? "it is a symbolic link" : std::strerror(errno);
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return "it is not a plain file";
    return {};
  }
  // Record locks owned by the open file, the kind a Windows program's LockFileEx meets under
  // Wine.
  bool record(short type, uint64_t at, bool wait) {
    struct flock range = {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = off_t(at);
    range.l_len = 1;
    for (;;) {
      if (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &range) == 0) return true;
      if (!(wait && errno == EINTR)) return false;
    }
  }
  bool lock_byte(uint64_t at, bool exclusive, bool wait) { return record(exclusive ? F_WRLCK : F_RDLCK, at, wait); }
  bool lock_meta() { return lock_byte(kMetaByte, true, true); }
  void unlock_byte(uint64_t at) { record(F_UNLCK, at, false); }
  bool byte_free(uint64_t at) {
    struct flock range = {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = off_t(at);
    range.l_len = 1;
    return ::fcntl(fd, F_OFD_GETLK, &range) == 0 && range.l_type == F_UNLCK;
  }
  void* map(size_t size) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return nullptr;
    if (uint64_t(st.st_size) < size && ::ftruncate(fd, off_t(size)) != 0) return nullptr;
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) return nullptr;
    mapped = size;
    return view = p;
  }
};

}  // namespace board_lock_files
using namespace board_lock_files;

struct BoardLock::Handle : LockFile {
  // Two locks on one file: flock for our own tools, and a record lock on byte 0 for Windows
  // programs under Wine, whose LockFileEx takes record locks (which ignore flock).
  bool try_lock(Access access) {
    if (::flock(fd, (access == Access::kWrite ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) return false;
    if (lock_byte(0, access == Access::kWrite, false)) return true;
    ::flock(fd, LOCK_UN);
    return false;
  }
  void unlock() {
    unlock_byte(0);
    ::flock(fd, LOCK_UN);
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
      std::string number, kind, advisory, mode, pid, device, start;
      words >> number >> kind;
      if (kind == "->") continue;  // a waiter, not a holder
      words >> advisory >> mode >> pid >> device >> start;
      // Byte 0 of .lock, or the whole file (flock); the queue's bytes lie in another file.
      if ((kind != "FLOCK" && kind != "POSIX" && kind != "OFDLCK") || device.size() < inode.size() ||
          device.compare(device.size() - inode.size(), inode.size(), inode) != 0 ||
          pid == std::to_string(::getpid()) || pid == "-1" ||
          pids.find("process " + pid + " ") != std::string::npos || pids.find("process " + pid + ",") != std::string::npos)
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

// The line of waiting runs in the mapped page.
struct BoardLock::Queue : LockFile {
  QueuePage* page = nullptr;

  bool open_page(const fs::path& path, std::string& why) {
    why = open(path);
    if (!why.empty()) return false;
    page = static_cast<QueuePage*>(map(sizeof(QueuePage)));
    return true;  // without a mapping the runs wait as they can, unordered
  }

  // Takes a slot and a ticket; -1 when the page is full or missing.
  int enter(Access access) {
    if (!page || !lock_meta()) return -1;
    int taken = -1;
    for (uint32_t i = 0; i < kSlots && taken < 0; ++i) {
      if (PageLoad(page->slots[i].ticket) != 0 && !byte_free(SlotByte(i))) continue;
      if (!lock_byte(SlotByte(i), true, false)) continue;
      if (PageLoad(page->slots[i].ticket) != 0) PageStore(page->waiting, PageLoad(page->waiting) - 1);  // a dead run's
      page->slots[i].pid = LockProcessId();
      page->slots[i].writer = access == Access::kWrite;
      PageStore(page->slots[i].ticket, PageLoad(page->next_ticket) + 1);
      PageStore(page->next_ticket, PageLoad(page->next_ticket) + 1);
      PageStore(page->waiting, PageLoad(page->waiting) + 1);
      taken = int(i);
    }
    unlock_byte(kMetaByte);
    return taken;
  }

  void leave(int slot) {
    if (slot < 0) return;
    lock_meta();
    PageStore(page->slots[slot].ticket, uint64_t{0});
    PageStore(page->waiting, PageLoad(page->waiting) - 1);
    unlock_byte(kMetaByte);
    unlock_byte(SlotByte(uint32_t(slot)));
  }

  // Live runs with an earlier ticket that keep SLOT's run out (every one for a writer, the
  // writers for a reader); with `sweep` the slots of runs that are gone are freed first.
  uint32_t ahead(int slot, bool writer, bool sweep, bool all = false) {
    const uint64_t mine = PageLoad(page->slots[slot].ticket);
    uint32_t count = 0;
    for (uint32_t i = 0; i < kSlots; ++i) {
      const uint64_t ticket = PageLoad(page->slots[i].ticket);
      if (ticket == 0 || ticket >= mine || int(i) == slot) continue;
      if (!all && !writer && !PageLoad(page->slots[i].writer)) continue;
      if (sweep && byte_free(SlotByte(i))) {
        free_dead(i, ticket);
        continue;
      }
      ++count;
    }
    return count;
  }

  void free_dead(uint32_t i, uint64_t ticket) {
    if (!lock_meta()) return;
    if (PageLoad(page->slots[i].ticket) == ticket && byte_free(SlotByte(i))) {
      PageStore(page->slots[i].ticket, uint64_t{0});
      PageStore(page->waiting, PageLoad(page->waiting) - 1);
    }
    unlock_byte(kMetaByte);
  }
};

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

BoardLock::BoardLock(fs::path dir, std::unique_ptr<Handle> handle, std::unique_ptr<Queue> queue, Access access)
    : dir_(std::move(dir)), handle_(std::move(handle)), queue_(std::move(queue)), access_(access) {}

// A holder that kept the board between its calls leaves its mark as it goes: the run it let
// in clears it (taken()), and one that found the board held so keeps waiting for it.
BoardLock::~BoardLock() { handle_->unlock(); }

bool BoardLock::waiting() const { return queue_->page && PageLoad(queue_->page->waiting) != 0; }

void BoardLock::set_lingering(bool lingering) {
  if (queue_->page && lingering != lingering_) PageStore(queue_->page->lingering, uint32_t(lingering ? LockProcessId() : 0));
  lingering_ = lingering;
}

uint32_t BoardLock::Waiting(const fs::path& dir) {
  Queue queue;
  std::string why;
  if (!queue.open_page(dir / kLockQueueFileName, why) || !queue.page) return 0;
  uint32_t live = 0;
  for (uint32_t i = 0; i < kSlots; ++i)
    if (PageLoad(queue.page->slots[i].ticket) != 0 && !queue.byte_free(SlotByte(i))) ++live;
  return live;
}

void BoardLock::taken(Access access) {
  access_ = access;
  // Whoever kept the board between its calls has let it go (a killed one's mark goes too).
  if (queue_->page && PageLoad(queue_->page->lingering) != 0) PageStore(queue_->page->lingering, uint32_t{0});
  lingering_ = false;
  if (!queue_->page) {
    generation_before_ = generation_ = 0;
  } else if (access != Access::kWrite) {
    generation_before_ = generation_ = PageLoad(queue_->page->generation);  // a reader counts nothing
  } else {
    generation_before_ = __atomic_fetch_add(&queue_->page->generation, 1, __ATOMIC_SEQ_CST);
    generation_ = generation_before_ + 1;
  }
}

void BoardLock::take(Access access) {
  using Clock = std::chrono::steady_clock;
  const long budget = WaitBudgetMs();
  const auto start = Clock::now();
  // A holder that keeps the board between its calls lets go as soon as it sees a run waiting,
  // so even a run that tries once waits that long.
  constexpr auto kHandOver = std::chrono::milliseconds(200);
  const bool writer = access == Access::kWrite;
  // No line: straight in.
  if (!waiting() && handle_->try_lock(access)) return taken(access);
  const int slot = queue_->enter(access);
  uint32_t ahead = 0;
  bool handing_over = false;  // the holder lets go when it sees us waiting
  for (uint32_t round = 0;; ++round) {
    ahead = slot < 0 ? 0 : queue_->ahead(slot, writer, round % 32 == 0);
    if (ahead == 0 && handle_->try_lock(access)) {
      queue_->leave(slot);
      return taken(access);
    }
    // A programmer session keeps the board for as long as its client works: no use waiting.
    if (ProgrammerHolds(dir_)) {
      queue_->leave(slot);
      throw BoardLockError(dir_.string() + ": " + kProgrammerHoldsMessage + " (" + handle_->holder() +
                           "); stop the programmer session (Ctrl-C) and retry");
    }
    const auto waited = Clock::now() - start;
    handing_over = handing_over || (queue_->page && PageLoad(queue_->page->lingering) != 0);
    if (waited >= std::chrono::milliseconds(budget) && !(handing_over && waited < kHandOver)) break;
    LockPause();
  }
  std::string line;
  if (slot >= 0) {
    const uint32_t before = queue_->ahead(slot, writer, true, true);
    if (before) line = ", " + std::to_string(before) + " run" + (before == 1 ? "" : "s") + " still waiting ahead of this one";
  }
  queue_->leave(slot);
  throw BoardLockError(dir_.string() + ": the board is in use by " + handle_->holder() + "; waited " +
                       WaitText(budget) + line +
                       "; retry when it is done (or set BOARDKIT_LOCK_WAIT_MS to wait longer)");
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
  auto handle = std::make_unique<Handle>();
  auto queue = std::make_unique<Queue>();
  auto refuse = [&dir](const char* name, const std::string& why) {
    return BoardLockError(dir.string() + ": cannot open the board's lock file " + (dir / name).string() + ": " + why +
                          "; check that it is a plain file in a folder you may write");
  };
  if (std::string why = handle->open(dir / kLockFileName); !why.empty()) throw refuse(kLockFileName, why);
  if (std::string why; !queue->open_page(dir / kLockQueueFileName, why)) throw refuse(kLockQueueFileName, why);
  std::shared_ptr<BoardLock> lock(new BoardLock(dir, std::move(handle), std::move(queue), access));
  lock->take(access);
  slot = lock;
  return lock;
}

void BoardLock::lower_to_read() {
  if (access_ == Access::kRead) return;
  // Let go and come back as a reader; a run that waits is let in first, which is its turn.
  handle_->unlock();
  take(Access::kRead);
}

}  // namespace vboard
