// The host side of the board for a native host program (boardctl): what a host needs beyond
// the driver and the C control interface (hwax_control.h), in C++ and without the board's
// own headers. libhwax.so exports it (native builds only; Windows hosts use hwax_control.h).
//
// A HostBoard is one opened state directory: its profile and its devices' describe sections
// as JSON, the debug capture and the trace, the virtual clock, a restart of its firmware, its
// UEFI variables, the memory and ports a diagnosis reads, the watchdog's state, and saving.
// The directory functions below (init, reset, the default directory) work without one. Every
// failure of the board keeps its own message; the two a host tells apart arrive as
// BoardLockError (another run holds the directory) and BoardProfileError (a profile or state
// file that does not hold).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vboard {
class Board;
}

namespace hwax {

struct BoardProfileError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// A lock refused is a kind of profile error, as the board raises it.
struct BoardLockError : BoardProfileError {
  using BoardProfileError::BoardProfileError;
};
// Writing part of the state failed (save_clock), with the board's reason.
struct BoardSaveError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// $BOARDKIT_BOARD, else the per-user state directory; and where a directory keeps its profile.
std::filesystem::path DefaultStateDir();
std::filesystem::path ProfilePath(const std::filesystem::path& dir);
// `board init` (the built-in profile when `profile_file` is empty) and `board reset`; what
// they return is the notes of the recovery they ran first (a record set aside), for the user.
std::vector<std::string> InitDirectory(const std::filesystem::path& dir, const std::filesystem::path& profile_file = {});
std::vector<std::string> ResetDirectory(const std::filesystem::path& dir);
// The built-in profile, and the profile's number and hex forms ("0x1000" or 4096; "0x1000").
const nlohmann::json& DefaultProfile();
uint64_t ParseUnsigned(const nlohmann::json& value);  // throws std::invalid_argument
std::string HexText(uint64_t value);

using Guid = std::array<uint8_t, 16>;
Guid ParseGuid(const std::string& registry_form);  // throws std::invalid_argument
std::string FormatGuid(const Guid& guid);

struct Variable {
  std::string name;
  Guid guid{};
  uint32_t attributes = 7;
  std::vector<uint8_t> data;
};

// A power loss or reset of the board (a fault rule, the watchdog).
struct Halt {
  std::string detail;      // "power lost after flash operation 40 (erase at 0x6D0000)"
  std::string save_error;  // why the state could not be saved at the halt, if so
};

struct RestartReport {
  bool capsule_installed = false;
  uint32_t sectors_written = 0;
  uint32_t sectors_failed = 0;
  bool nvram_cleared = false;
  std::vector<std::string> lines;  // what happened, for people
};

struct WatchdogState {
  bool running = false;
  uint64_t unit_ms = 0;
  uint8_t counter = 0;                // what the counter register reads now
  std::vector<uint64_t> reset_times;  // board time of every restart it caused, oldest first
};

class HostBoard {
 public:
  // Opens `dir` for this process (shared lock when read_only, else exclusive); the board
  // stays open for the life of the process.
  static std::unique_ptr<HostBoard> Open(const std::filesystem::path& dir, bool read_only);
  // Opens `dir` for a long-lived host that others must get in beside (boardctl serve): the
  // board stays open, but its directory's lock is held only while a Lease lives.
  static std::unique_ptr<HostBoard> OpenLeased(const std::filesystem::path& dir);

  // The lock of a board opened with OpenLeased, for one request: shared for a request that
  // only reads (the board does not save then), exclusive for one that may save. Taking it
  // first re-reads what another run saved since the last lease (reloaded() says so).
  // Throws BoardLockError after the board's usual wait.
  class Lease {
   public:
    ~Lease();
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    bool reloaded() const { return reloaded_; }

   private:
    friend class HostBoard;
    explicit Lease(HostBoard& host) : host_(host) {}
    HostBoard& host_;
    std::shared_ptr<void> lock_;
    bool reloaded_ = false;
  };
  std::unique_ptr<Lease> lease(bool write);

  const std::filesystem::path& state_dir() const;
  const nlohmann::json& profile() const;
  nlohmann::json describe() const;
  // Notes on a board that works but is likely not what its author meant, and on variables
  // shorter than the fields the plug-in reads from them.
  std::vector<std::string> warnings() const;
  std::vector<std::string> short_variable_warnings() const;

  // Called instead of returning when the board halts; the handler ends the process.
  void set_halt_handler(std::function<void(const Halt&)> handler);

  void set_trace_enabled(bool on);
  std::string trace_json_lines() const;
  const std::vector<std::string>& debug_lines() const;
  void clear_debug_lines();

  uint64_t now_ms() const;
  void advance(uint32_t ms);  // lets virtual time pass, running what falls due
  RestartReport restart();

  bool has_variables() const;  // the profile lists "variables"
  std::vector<Variable> variables() const;
  void set_variable(const Variable& variable);  // creates or replaces, then saves the store

  bool read_memory(uint64_t address, void* out, size_t length) const;  // false: not all readable
  uint32_t read_port(uint16_t port, uint8_t size) const;

  std::optional<WatchdogState> watchdog() const;  // none on a board without the Super I/O

  void save();
  // A read-only run's clock, saved alone under a moment's exclusive lock unless another run
  // already moved it further; nothing for a board opened for writing or halted. A failed
  // write raises BoardSaveError.
  void save_clock();

  // For tests that look inside the board.
  vboard::Board& board() { return board_; }

 private:
  explicit HostBoard(vboard::Board& board) : board_(board) {}
  vboard::Board& board_;
  bool leased_ = false;   // opened with OpenLeased
  uint64_t seen_ = 0;     // the directory's change stamp as the last lease left it
  uint64_t seen_generation_ = 0;  // the lock's generation as the last lease left it
};

}  // namespace hwax
