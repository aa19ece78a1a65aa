// HostBoard and the directory functions (host_board.h): the board's own calls behind the
// host-side interface, with the board's two open errors raised as the host's.
#include "platform/hwax/host_board.h"

#include <fstream>

#include "platform/vboard/board.h"
#include "platform/vboard/devices/board_restart.h"
#include "platform/vboard/devices/super_io/super_io.h"
#include "platform/vboard/devices/super_io/watchdog.h"
#include "platform/vboard/devices/variable_store.h"
#include "platform/vboard/profile.h"
#include "platform/vboard/profile_source.h"
#include "platform/vboard/state_dir.h"
#include "platform/vboard/state_lock.h"
#include "platform/vboard/state_transaction.h"

namespace hwax {

namespace {

// Runs `f`, raising the board's lock and profile errors as the host's, with their messages.
template <class F>
decltype(auto) Translated(F&& f) {
  try {
    // The decltype(auto) return type hands back exactly what `f` returns, so a reference stays a
    // reference; Open relies on this. Exceptions other than the two below pass through unchanged.
    return f();
  } catch (const vboard::BoardLockError& e) {
    // This handler has to stay ahead of the next one: a lock error is also a profile error, so in
    // the other order a busy directory would reach the host as a plain BoardProfileError.
    throw BoardLockError(e.what());
  } catch (const vboard::ProfileError& e) {
    throw BoardProfileError(e.what());
  }
}

// When the directory's entries last changed: every commit renames its files into it, so
// another run's save moves this on (the finest step the file system keeps).
uint64_t DirectoryChangeStamp(const std::filesystem::path& dir) {
  std::error_code ec;
  const std::filesystem::file_time_type t = std::filesystem::last_write_time(dir, ec);
  return ec ? 0 : uint64_t(t.time_since_epoch().count());
}

// Filled by position, so the order here must match the fields of the host's Variable; set_variable
// does the reverse in the same order.
Variable ToHost(const vboard::Variable& v) { return {v.name, v.guid, v.attributes, v.data}; }

// Callers that cannot be sure of a store ask has_variables() first, because variables() and
// set_variable() both come through here and throw without one.
vboard::VariableStoreApi& Store(vboard::Board& board) {
  vboard::VariableStoreApi* store = board.find<vboard::VariableStoreApi>();
  if (store == nullptr) throw std::logic_error("the board has no UEFI variable store");
  return *store;
}

}  // namespace

std::filesystem::path DefaultStateDir() { return vboard::DefaultStateDir(); }
std::filesystem::path ProfilePath(const std::filesystem::path& dir) { return vboard::ProfilePath(dir); }

std::vector<std::string> InitDirectory(const std::filesystem::path& dir, const std::filesystem::path& profile_file) {
  return Translated([&] { return vboard::InitDirectory(dir, profile_file); });
}
std::vector<std::string> ResetDirectory(const std::filesystem::path& dir) {
  return Translated([&] { return vboard::ResetDirectory(dir); });
}

const nlohmann::json& DefaultProfile() { return vboard::DefaultProfile(); }
uint64_t ParseUnsigned(const nlohmann::json& value) { return vboard::ParseUnsigned(value); }
std::string HexText(uint64_t value) { return vboard::HexText(value); }
Guid ParseGuid(const std::string& registry_form) { return vboard::parse_guid(registry_form); }
std::string FormatGuid(const Guid& guid) { return vboard::format_guid(guid); }

std::unique_ptr<HostBoard> HostBoard::Open(const std::filesystem::path& dir, bool read_only) {
  vboard::Board& board =
      Translated([&]() -> vboard::Board& {
        // The lambda spells out its reference return type because a deduced one would drop the
        // reference and try to return a Board by value.
        return vboard::OpenDirectory(dir, read_only ? vboard::Access::kRead : vboard::Access::kWrite);
      });
  // The constructor is private, which rules out std::make_unique. The HostBoard holds only a
  // reference, so destroying it does not close the board.
  return std::unique_ptr<HostBoard>(new HostBoard(board));
}

std::unique_ptr<HostBoard> HostBoard::OpenLeased(const std::filesystem::path& dir) {
  vboard::Board& board = Translated([&]() -> vboard::Board& { return vboard::OpenDirectory(dir, vboard::Access::kWrite); });
  std::unique_ptr<HostBoard> host(new HostBoard(board));
  host->leased_ = true;
  host->seen_ = DirectoryChangeStamp(board.state_dir());
  if (board.lock()) host->seen_generation_ = board.lock()->generation();
  board.set_lock(nullptr, vboard::Access::kRead);  // the open's lock goes here; each lease takes its own
  return host;
}

std::unique_ptr<HostBoard::Lease> HostBoard::lease(bool write) {
  if (!leased_) throw std::logic_error("HostBoard::lease on a board not opened with OpenLeased");
  const std::filesystem::path dir = board_.state_dir();
  std::unique_ptr<Lease> lease(new Lease(*this));
  Translated([&] {
    std::shared_ptr<vboard::BoardLock> lock = vboard::BoardLock::Acquire(dir, write ? vboard::Access::kWrite : vboard::Access::kRead);
    if (vboard::NeedsRecovery(dir)) {
      // What a killed run left is carried out or removed under the exclusive lock.
      if (!write) lock = vboard::BoardLock::Acquire(dir, vboard::Access::kWrite);
      vboard::RecoverStateDirectory(dir);
      if (!write) lock->lower_to_read();
    }
    // Another run held the board exclusively since the last lease when the lock's generation
    // moved on; the folder's time alone can miss two saves within one tick of its clock.
    if (lock->generation_before() != seen_generation_ || DirectoryChangeStamp(dir) != seen_) {
      board_.load();
      lease->reloaded_ = true;
    }
    seen_generation_ = lock->generation();  // it stays so while the lease holds the lock
    lease->lock_ = lock;
  });
  board_.set_lock(nullptr, write ? vboard::Access::kWrite : vboard::Access::kRead);
  return lease;
}

HostBoard::Lease::~Lease() {
  host_.seen_ = DirectoryChangeStamp(host_.board_.state_dir());
  host_.board_.set_lock(nullptr, vboard::Access::kRead);  // no save outside a lease
  lock_.reset();
}

const std::filesystem::path& HostBoard::state_dir() const { return board_.state_dir(); }
const nlohmann::json& HostBoard::profile() const { return board_.profile(); }
nlohmann::json HostBoard::describe() const { return board_.describe(); }
std::vector<std::string> HostBoard::warnings() const { return board_.warnings(); }
std::vector<std::string> HostBoard::short_variable_warnings() const {
  return vboard::ShortVariableWarnings(board_);
}

void HostBoard::set_halt_handler(std::function<void(const Halt&)> handler) {
  // The handler moves into the wrapper, which outlives this call. It must not be empty: the
  // wrapper itself is callable either way, and calling an empty std::function throws
  // std::bad_function_call.
  board_.set_halt_handler([handler = std::move(handler)](const vboard::BoardHalt& halt) {
    handler(Halt{halt.detail, halt.save_error});
  });
}

void HostBoard::set_trace_enabled(bool on) { board_.trace().set_enabled(on); }
std::string HostBoard::trace_json_lines() const { return board_.trace().json_lines(); }
const std::vector<std::string>& HostBoard::debug_lines() const { return board_.debug_lines(); }
void HostBoard::clear_debug_lines() { board_.clear_debug_lines(); }

uint64_t HostBoard::now_ms() const { return board_.clock().now(); }
void HostBoard::advance(uint32_t ms) { board_.clock().sleep(ms); }

RestartReport HostBoard::restart() {
  vboard::RestartReport r = vboard::RestartFirmware(board_);
  // Also filled by position, in the field order of the host's RestartReport. The lines can be
  // moved out because `r` is a local copy.
  return {r.capsule_installed, r.sectors_written, r.sectors_failed, r.nvram_cleared, std::move(r.lines)};
}

bool HostBoard::has_variables() const { return board_.find<vboard::VariableStoreApi>() != nullptr; }
std::vector<Variable> HostBoard::variables() const {
  std::vector<Variable> out;
  for (const vboard::Variable& v : Store(board_).list()) out.push_back(ToHost(v));
  return out;
}
void HostBoard::set_variable(const Variable& v) { Store(board_).set({v.name, v.guid, v.attributes, v.data}); }

bool HostBoard::read_memory(uint64_t address, void* out, size_t length) const {
  return board_.memory().read(address, out, length);
}
uint32_t HostBoard::read_port(uint16_t port, uint8_t size) const { return board_.ports().read(port, size); }

std::optional<WatchdogState> HostBoard::watchdog() const {
  vboard::SuperIo* chip = board_.find<vboard::SuperIo>();
  if (!chip) return std::nullopt;
  const vboard::SioWatchdog& wd = chip->watchdog();
  WatchdogState w;
  w.running = wd.running();
  w.unit_ms = wd.unit_ms();
  // The counter is asked for at a given moment, so it gets the board's virtual time, not the
  // host's.
  w.counter = wd.counter(board_.clock().now());
  for (const vboard::WatchdogReset& reset : wd.resets()) w.reset_times.push_back(reset.at_ms);
  return w;
}

// Not wrapped in Translated, so a failure arrives as whatever the board raised; only save_clock
// turns it into BoardSaveError.
void HostBoard::save() { board_.save(); }

void HostBoard::save_clock() {
  // Leaves early for a board opened for writing, one with no directory to write to, and one that
  // has halted.
  if (board_.access() != vboard::Access::kRead || board_.state_dir().empty() || board_.halted()) return;
  const std::filesystem::path dir = board_.state_dir();
  vboard::Device* clock = board_.device("clock_state");
  if (!clock) return;
  // Raises the shared lock this run holds to exclusive, then lowers it again.
  std::shared_ptr<vboard::BoardLock> lock =
      Translated([&] { return vboard::BoardLock::Acquire(dir, vboard::Access::kWrite); });
  // A run that held the board in between and moved the clock further keeps its position
  // (clock.json is the clock_state device's file).
  std::ifstream saved(dir / "clock.json");
  // With exceptions turned off, a missing or malformed file parses to a discarded value, which is
  // not an object, so the clock is then written.
  const nlohmann::json on_disk = nlohmann::json::parse(saved, nullptr, false);
  // With 9000 on disk and this run at 7000, the file stays; with 5000 on disk, 7000 is written.
  // Equal times need no write, and an object without now_ms counts as 0.
  if (on_disk.is_object() && on_disk.value("now_ms", uint64_t(0)) >= board_.clock().now()) {
    lock->lower_to_read();
    return;
  }
  try {
    vboard::StateTransaction transaction(dir);
    transaction.set_active(true);
    // Only the clock device writes into the staging directory, so nothing else this read-only run
    // changed in memory gets saved.
    clock->save(transaction.staging());
    transaction.set_active(false);
    transaction.commit();
  } catch (const std::exception& e) {
    // The throw skips the lowering at the end of the function, so it is done here first; otherwise
    // a failed write would leave the lock exclusive.
    lock->lower_to_read();
    throw BoardSaveError(e.what());
  }
  lock->lower_to_read();
}

}  // namespace hwax
