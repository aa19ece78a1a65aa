// The driver's own board: opened on the first operation, locked per operation, kept on disk.
#include "driver_board.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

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

struct DriverState {
  bool owns = false;  // the current board was opened by a driver operation
  fs::path dir;
  fs::path trace_file;                      // $BOARDKIT_TRACE, empty: no trace kept
  std::shared_ptr<vboard::BoardLock> lease;  // held while an operation runs
  uint64_t seen = 0;                         // the directory as this process last left it
  vboard::SpiFlash* flash = nullptr;
  vboard::FlashService* service = nullptr;
  uint64_t saved_flash_operations = 0;   // the chip's operations count at the last save
  bool save_each_flash_request = false;  // BOARDKIT_FLASH_SAVE=request
};

DriverState& State() {
  static DriverState state;
  return state;
}

bool EnvIsSet(const char* name) {
  const char* value = std::getenv(name);
  return value && *value && std::strcmp(value, "0") != 0;
}

// When the directory's entries last changed, to the finest step the system keeps: a commit
// renames its files into it, so another run's save moves this on.
uint64_t Stamp(const fs::path& dir) {
#if defined(_WIN32)
  // The C library's stat (and so std::filesystem here) gives whole seconds.
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(dir.wstring().c_str(), GetFileExInfoStandard, &data)) return 0;
  return (uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32) | data.ftLastWriteTime.dwLowDateTime;
#else
  std::error_code ec;
  fs::file_time_type t = fs::last_write_time(dir, ec);
  return ec ? 0 : uint64_t(t.time_since_epoch().count());
#endif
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

// Takes the directory's lock for one operation and re-reads what another run saved since.
void TakeLease(vboard::Board& board) {
  DriverState& s = State();
  s.lease = vboard::BoardLock::Acquire(s.dir, vboard::Access::kWrite);
  if (Stamp(s.dir) == s.seen) return;
  try {
    if (vboard::NeedsRecovery(s.dir)) vboard::RecoverStateDirectory(s.dir);
    board.load();
    s.saved_flash_operations = FlashOperations(s.flash);
  } catch (...) {
    s.lease.reset();
    throw;
  }
  s.seen = Stamp(s.dir);
}

void DropLease() {
  DriverState& s = State();
  s.seen = Stamp(s.dir);
  s.lease.reset();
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
  DriverState& s = State();
  bool opened_here = false;
  if (!vboard::Opened()) {
    OpenDriverBoard();
    opened_here = s.owns;  // the open took the lock already
  }
  board_ = &vboard::Current();
  if (!s.owns) return;
  if (opened_here) {
    leased_ = true;
  } else if (!s.lease) {
    TakeLease(*board_);
    leased_ = true;
  }  // else: an operation inside another one (the tool's progress call-back)
}

DriverOperation::~DriverOperation() {
  DriverState& s = State();
  if (!s.owns || !s.lease || !leased_) return;
  // The flash is saved once the BIOS's flash access is over (the update library ends it
  // at the end of each update call), or after every request when asked for.
  const uint64_t flash_operations = FlashOperations(s.flash);
  if (flash_operations != s.saved_flash_operations &&
      (s.save_each_flash_request || !(s.service && s.service->enabled()))) {
    SaveOwned(*board_);
    s.saved_flash_operations = flash_operations;
  }
  if (board_->trace().size() >= kTraceFlushEvents) FlushTrace(*board_);
  DropLease();
}

void DetachDriverBoard() {
  DriverState& s = State();
  if (!s.owns || !vboard::Opened()) return;
  vboard::Board& board = vboard::Current();
  try {
    const bool leased = !s.lease;
    if (leased) TakeLease(board);
    SaveOwned(board);
    FlushTrace(board);
    if (leased) DropLease();
  } catch (const std::exception& e) {
    ReportSaveFailure(board, e.what());
    s.lease.reset();
  }
}

void ForgetDriverBoard() {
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
