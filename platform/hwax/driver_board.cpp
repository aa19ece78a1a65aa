// The driver's own board: opened on the first operation, locked per operation, kept on disk.
#include "driver_board.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "../vboard/devices/flash_service.h"
#include "../vboard/devices/spi_flash.h"
#include "../vboard/state_dir.h"
#include "../vboard/state_lock.h"
#include "../vboard/state_transaction.h"
#include "platform/vboard/current_board.h"
#include "platform/vboard/profile_source.h"

namespace fs = std::filesystem;

namespace hwax {

namespace {

// A trace file is written in pieces of about this many events, so that a long-lived host
// does not keep hours of driver calls in memory.
constexpr size_t kTraceFlushEvents = 20000;

// How long the lock is kept after an operation for the next one of a burst, unless another
// run asks for the board first, and how often the keeper looks whether one does.
constexpr auto kLinger = std::chrono::milliseconds(4);
constexpr auto kLingerLook = std::chrono::milliseconds(1);

using SteadyClock = std::chrono::steady_clock;

struct DriverState {
  bool owns = false;  // the current board was opened by a driver operation
  fs::path dir;
  fs::path trace_file;                      // $BOARDKIT_TRACE, empty: no trace kept
  std::shared_ptr<vboard::BoardLock> lease;  // held while an operation runs, and a moment after
  uint64_t generation = 0;                   // the board's generation at our last acquisition
  int depth = 0;                             // operations running (one inside another)
  SteadyClock::time_point last_end;          // when the last operation ended
  bool keeper_started = false;
  bool keeper_idle = false;  // waiting for a lease to keep (to be woken, which costs a call)
  vboard::SpiFlash* flash = nullptr;
  vboard::FlashService* service = nullptr;
  uint64_t saved_flash_operations = 0;   // the chip's operations count at the last save
  bool save_each_flash_request = false;  // BOARDKIT_FLASH_SAVE=request
};

// Never destroyed: the keeper may look at it while the process ends.
DriverState& State() {
  static auto* state = new DriverState;
  return *state;
}

// Operations and the keeper that lets the lock go take turns under one lock of the process;
// an operation inside another (the tool's progress call-back) takes it again. Never
// destroyed, so a keeper still running at exit finds it.
std::recursive_mutex& Turn() {
  static auto* turn = new std::recursive_mutex;
  return *turn;
}
std::condition_variable_any& KeeperWake() {
  static auto* wake = new std::condition_variable_any;
  return *wake;
}

bool EnvIsSet(const char* name) {
  const char* value = std::getenv(name);
  return value && *value && std::strcmp(value, "0") != 0;
}

void DebugLine(vboard::Board& board, const std::string& line) {
  board.debug_output(line + "\r\n");
#if defined(_WIN32)
  OutputDebugStringA((line + "\r\n").c_str());
#endif
  std::fprintf(stderr, "%s\n", line.c_str());
}

void ReportSaveFailure(vboard::Board& board, const std::string& why) {
  DebugLine(board, "virtual board: the state directory " + State().dir.string() + " was not saved: " + why);
  if (board.trace().enabled())
    board.trace().record_failed("board", "save", {{"dir", State().dir.string()}, {"problem", why}});
}

void FlushTrace(vboard::Board& board) {
  DriverState& s = State();
  if (s.trace_file.empty() || board.trace().size() == 0) return;
  std::ofstream out(s.trace_file, std::ios::binary | std::ios::app);
  out << board.trace().json_lines();
  board.trace().clear();
  if (!out) DebugLine(board, "virtual board: cannot write the trace file " + s.trace_file.string());
}

void SaveOwned(vboard::Board& board) {
  try {
    board.save();
  } catch (const std::exception& e) {
    ReportSaveFailure(board, e.what());
  }
}

uint64_t FlashOperations(const vboard::SpiFlash* flash) {
  return flash ? flash->counters().erases + flash->counters().programs : 0;
}

// Takes the directory's lock and re-reads what another run saved since this process last
// held it, which the board's generation tells: unchanged, nobody else held it exclusively.
void TakeLease(vboard::Board& board) {
  DriverState& s = State();
  s.lease = vboard::BoardLock::Acquire(s.dir, vboard::Access::kWrite);
  s.lease->set_lingering(true);  // it lets go as soon as another run waits
  const bool unchanged = s.lease->generation() != 0 && s.lease->generation_before() == s.generation;
  s.generation = s.lease->generation();
  if (unchanged) return;
  try {
    if (vboard::NeedsRecovery(s.dir)) vboard::RecoverStateDirectory(s.dir);
    board.load();
    s.saved_flash_operations = FlashOperations(s.flash);
  } catch (...) {
    s.lease.reset();
    throw;
  }
}

void DropLease() { State().lease.reset(); }

// The keeper: lets the lock go once the burst is over (kLinger after the last operation) or
// as soon as another run waits for the board, whichever comes first. It lives as long as the
// process.
[[noreturn]] void Keep() {
  std::unique_lock<std::recursive_mutex> turn(Turn());
  DriverState& s = State();
  for (;;) {
    if (!s.lease) {
      s.keeper_idle = true;
      KeeperWake().wait(turn);
      s.keeper_idle = false;
      continue;
    }
    if (s.depth == 0 && (s.lease->waiting() || SteadyClock::now() - s.last_end >= kLinger)) {
      DropLease();
      continue;
    }
    KeeperWake().wait_for(turn, kLingerLook);
  }
}

void StartKeeper() {
  DriverState& s = State();
  if (s.keeper_started) return;
  s.keeper_started = true;
#if defined(_WIN32)
  // The keeper runs the driver's code until the process ends, so the driver stays loaded.
  HMODULE self;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                     reinterpret_cast<LPCWSTR>(&StartKeeper), &self);
#endif
  std::thread(Keep).detach();
}

void OpenDriverBoard() {
  DriverState& s = State();
  if (EnvIsSet("BOARDKIT_BOARD_IN_MEMORY")) {
    vboard::Open(std::make_unique<vboard::Board>(vboard::DefaultProfile(), "built-in profile"));
    return;
  }
  s.dir = vboard::DefaultStateDir();
  const char* trace = std::getenv("BOARDKIT_TRACE");
  s.trace_file = trace && *trace ? vboard::StatePathFromText(trace) : fs::path();
  vboard::Board& board = vboard::OpenDirectory(s.dir);
  // The board holds the lock it was opened under; the operation holds it from here on.
  s.lease = vboard::BoardLock::Acquire(s.dir, vboard::Access::kWrite);
  s.lease->set_lingering(true);
  s.generation = s.lease->generation();
  board.set_lock(nullptr, vboard::Access::kWrite);
  board.trace().set_enabled(!s.trace_file.empty());
  s.flash = board.find<vboard::SpiFlash>();
  s.service = board.find<vboard::FlashService>();
  s.saved_flash_operations = FlashOperations(s.flash);
  const char* flash_save = std::getenv("BOARDKIT_FLASH_SAVE");
  s.save_each_flash_request = flash_save && std::strcmp(flash_save, "request") == 0;
  s.owns = true;
#if !defined(_WIN32)
  // A native process has no detach call; the board is kept at exit instead. Registered
  // after the board's own statics exist, so it runs before they go.
  static bool registered = false;
  if (!registered) std::atexit(DetachDriverBoard);
  registered = true;
#endif
}

}  // namespace

DriverOperation::DriverOperation() {
  Turn().lock();
  DriverState& s = State();
  try {
    if (!vboard::Opened()) OpenDriverBoard();
    board_ = &vboard::Current();
    if (s.owns && s.depth == 0 && !s.lease) TakeLease(*board_);
  } catch (...) {
    Turn().unlock();
    throw;
  }
  ++s.depth;
}

DriverOperation::~DriverOperation() {
  DriverState& s = State();
  if (--s.depth == 0 && s.owns && s.lease) {
    // The flash is saved once the BIOS's flash access is over (the update library ends it
    // at the end of each update call), or after every request when asked for.
    const uint64_t flash_operations = FlashOperations(s.flash);
    if (flash_operations != s.saved_flash_operations &&
        (s.save_each_flash_request || !(s.service && s.service->enabled()))) {
      SaveOwned(*board_);
      s.saved_flash_operations = flash_operations;
    }
    if (board_->trace().size() >= kTraceFlushEvents) FlushTrace(*board_);
    if (s.lease->waiting()) {
      DropLease();
    } else {
      // Kept for the next operation of the burst; the keeper lets it go.
      s.last_end = SteadyClock::now();
      StartKeeper();
      if (s.keeper_idle) KeeperWake().notify_one();
    }
  }
  Turn().unlock();
}

void DetachDriverBoard() {
  // At the end of a Windows process the keeper is gone already, perhaps in the middle of
  // its turn: the detach goes ahead without it.
  std::unique_lock<std::recursive_mutex> turn(Turn(), std::defer_lock);
#if defined(_WIN32)
  turn.try_lock();
#else
  turn.lock();
#endif
  DriverState& s = State();
  if (!s.owns || !vboard::Opened()) return;
  vboard::Board& board = vboard::Current();
  try {
    if (!s.lease) TakeLease(board);
    SaveOwned(board);
    FlushTrace(board);
  } catch (const std::exception& e) {
    ReportSaveFailure(board, e.what());
  }
  DropLease();
}

void ForgetDriverBoard() {
  std::lock_guard<std::recursive_mutex> turn(Turn());
  DriverState& s = State();
  if (!s.owns) return;
  DetachDriverBoard();
  s.owns = false;
  s.flash = nullptr;
  s.service = nullptr;
  s.lease.reset();
}

bool DriverOwnsBoard() { return State().owns; }

}  // namespace hwax
