// The virtual board: this motherboard's hardware and firmware as the deliverables see them
// through HWAX.
//
// A Board is built from a JSON board profile (docs/board-profile.md). It owns the buses that
// devices attach to (physical memory, I/O ports, MSRs, software SMIs), the virtual clock, the
// trace and the fault rules. Device models live one per file under devices/ and register
// themselves in device_registry.cpp; each claims what it serves when the board is built.
//
// One board is current per process (Current()); HWAX, the kernel32 stand-in and the hosts all
// work on it. It is ordinary C++, not deliverable code.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bus.h"
#include "clock.h"
#include "faults.h"
#include "trace.h"

namespace vboard {

class Device;

// Raised for a malformed profile or state: names the file and the offending key or line.
struct ProfileError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Board {
 public:
  // Builds a board from a profile (already parsed). `source` names the file for errors.
  // Throws ProfileError.
  explicit Board(nlohmann::json profile, std::string source = "built-in profile");
  ~Board();
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  const nlohmann::json& profile() const { return profile_; }
  // The profile's value at a JSON pointer ("/acpi/rsdp_offset"), or `fallback` when absent.
  nlohmann::json setting(const std::string& pointer, nlohmann::json fallback = nullptr) const;

  PhysicalMemory& memory() { return memory_; }
  PortSpace& ports() { return ports_; }
  MsrFile& msrs() { return msrs_; }
  SmiDispatcher& smi() { return smi_; }
  Clock& clock() { return clock_; }
  Trace& trace() { return trace_; }
  Faults& faults() { return faults_; }

  // Devices by name (as registered), for tests and tools that inspect a model's state.
  Device* device(const std::string& name);
  template <class T>
  T* device_as(const std::string& name) {
    return dynamic_cast<T*>(device(name));
  }

  // State directory of a persistent board, empty for an in-memory one.
  const std::filesystem::path& state_dir() const { return state_dir_; }
  void set_state_dir(std::filesystem::path dir) { state_dir_ = std::move(dir); }
  // Asks every device to save its persistent state (atomically) into the state directory.
  void save();

  // Debug-output lines (as handed to OutputDebugStringA), also recorded in the trace.
  void debug_output(const std::string& text);
  const std::vector<std::string>& debug_lines() const { return debug_lines_; }

 private:
  nlohmann::json profile_;
  std::string source_;
  std::filesystem::path state_dir_;
  PhysicalMemory memory_;
  PortSpace ports_;
  MsrFile msrs_;
  SmiDispatcher smi_;
  Clock clock_;
  Trace trace_;
  Faults faults_;
  std::vector<std::pair<std::string, std::unique_ptr<Device>>> devices_;
  std::vector<std::string> debug_lines_;
};

// A device model. Constructed with the board after the buses exist; claims ports, memory,
// MSRs and SMI values in attach(). load()/save() keep persistent state in the state dir.
class Device {
 public:
  virtual ~Device() = default;
  virtual void attach(Board& board) = 0;
  virtual void load(const std::filesystem::path& /*state_dir*/) {}
  virtual void save(const std::filesystem::path& /*state_dir*/) {}
};

// --- the current board -----------------------------------------------------------------------

// The board HWAX and kernel32 work on. If none was opened, the built-in default board is
// created in memory on first use.
Board& Current();
// Replaces the current board. Returns the new one.
Board& Open(std::unique_ptr<Board> board);
// Opens (creating from the built-in profile on first use) the board in a state directory.
// Throws ProfileError.
Board& OpenDirectory(const std::filesystem::path& dir);
// Builds a board from profile JSON text in memory. Throws ProfileError.
Board& OpenProfileText(const std::string& json, const std::string& source = "profile");

// The built-in default profile (the board every tool uses when none is given).
const nlohmann::json& DefaultProfile();
// Parses and validates a profile file. Throws ProfileError naming the file and key/line.
nlohmann::json LoadProfileFile(const std::filesystem::path& file);
// Writes a file atomically: temporary file in the same directory, flush, rename.
void WriteFileAtomic(const std::filesystem::path& file, const std::string& data);

}  // namespace vboard
