// The virtual board: this motherboard's hardware and firmware as the deliverables see them
// through HWAX.
//
// A Board is built from a JSON board profile (docs/board-profile.md). It owns the buses that
// devices attach to (physical memory, I/O ports, MSRs, software SMIs), the virtual clock, the
// trace and the fault rules. Device models live one per file under devices/ and register
// themselves in device_registry.cpp; each claims what it serves when the board is built.
//
// One board is current per process (current_board.h); HWAX, the kernel32 stand-in and the
// hosts all work on it. Profiles come from profile_source.h, state directories from
// state_dir.h. It is ordinary C++, not deliverable code.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "blocks/pci_config.h"
#include "blocks/smbus.h"
#include "board_errors.h"
#include "bus.h"
#include "clock.h"
#include "device.h"
#include "device_links.h"
#include "faults.h"
#include "state_lock.h"
#include "trace.h"

namespace vboard {

class ProfileNode;
class StateTransaction;
struct DeviceEntry;

// GetSystemFirmwareTable as the board's firmware answers it: the table's size, 0 when the
// board has no such table (a buffer too small for it still gets the size).
using FirmwareTableService =
    std::function<uint32_t(uint32_t provider, uint32_t table_id, void* buffer, uint32_t size)>;

// The board stopped running: its power was lost, or it was reset. A device never ends the
// process; it halts the board, and the host that drives the board decides what to do (the
// flash tool ends its run with exit status 3 at a power loss).
struct BoardHalt {
  enum Kind : uint8_t { kPowerLoss = 1, kReset = 2 };
  Kind kind;
  std::string detail;      // "power lost after flash operation 40 (erase at 0x6D0000)"
  std::string save_error;  // why the state directory could not be saved at the halt, if so
};
using HaltHandler = std::function<void(const BoardHalt& halt)>;

class Board {
 public:
  // Builds a board from a profile (already parsed). `source` names the file for errors;
  // `files_dir` is where the profile's relative "file" paths start (the profile file's
  // folder; empty: the current folder). `devices` is the list of device models to build
  // (ended by a null name); by default the registry's (device_registry.h). `loads_state`:
  // load() follows with a state directory, so devices may leave what it holds (the flash
  // contents) unbuilt until then. Throws ProfileError.
  explicit Board(nlohmann::json profile, std::string source = "built-in profile",
                 std::filesystem::path files_dir = {}, const DeviceEntry* devices = nullptr,
                 bool loads_state = false);
  ~Board();
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  const nlohmann::json& profile() const { return profile_; }
  bool loads_state() const { return loads_state_; }
  // The profile's value at a JSON pointer ("/acpi/rsdp_offset"), or `fallback` when absent.
  nlohmann::json setting(const std::string& pointer, nlohmann::json fallback = nullptr) const;
  // A numeric setting (JSON number or hex text) or `fallback` when absent. A value that is
  // not a number throws SettingError naming the pointer.
  uint64_t number(const std::string& pointer, uint64_t fallback) const;
  // The file (or "built-in profile") the board was built from, for messages.
  const std::string& source() const { return source_; }
  // Where the profile's relative "file" paths start (empty: the current folder); a board
  // built again from the same profile passes it on.
  const std::filesystem::path& files_dir() const { return files_dir_; }

  PhysicalMemory& memory() { return memory_; }
  PortSpace& ports() { return ports_; }
  MsrFile& msrs() { return msrs_; }
  SmiDispatcher& smi() { return smi_; }
  PciConfigSpace& pci() { return pci_; }
  SmbusBus& smbus() { return smbus_; }
  Clock& clock() { return clock_; }
  Trace& trace() { return trace_; }
  Faults& faults() { return faults_; }

  // Devices by name (as registered), for tests and tools that inspect a model's state;
  // find<T>() is the device of type T under its registered name T::kName, or null. Devices
  // reach the devices they drive through links instead (device_links.h).
  Device* device(const std::string& name);
  std::vector<std::string> device_names() const;
  template <class T>
  T* find();
  // Points every link of `owner` at its device. A required link whose device is missing
  // (or of another type) throws std::logic_error naming the link and its device.
  void resolve(LinkOwner& owner);
  // Every device's describe(), keyed by device name (devices that add nothing are left out),
  // and the board's own part under "board": a halt, the PCI functions, the SMBus devices.
  nlohmann::json describe() const;

  // The fault operations this board understands: the board's own and those of every device
  // model in its list (device_registry.h), sorted.
  std::vector<std::string> fault_operations() const;
  // Adds a fault rule in its JSON form. An operation no one declares throws SettingError
  // ("/op") listing the valid names.
  void add_fault(const nlohmann::json& rule);

  // Power loss and reset. halt() records the halt (the first one counts), traces it, saves
  // the state directory as it stands and calls the host's handler. From then on the board
  // is off: the driver's operations fail, devices carry out nothing, and save() keeps what
  // was saved at the halt. A board opened afresh is running again.
  void halt(BoardHalt::Kind kind, std::string detail);
  const std::optional<BoardHalt>& halted() const { return halted_; }
  void set_halt_handler(HaltHandler handler) { halt_handler_ = std::move(handler); }

  // State directory of a persistent board, empty for an in-memory one.
  const std::filesystem::path& state_dir() const { return state_dir_; }
  void set_state_dir(std::filesystem::path dir) { state_dir_ = std::move(dir); }
  // The directory's lock, held while the board lives (OpenDirectory sets it). A board opened
  // for reading never saves.
  void set_lock(std::shared_ptr<BoardLock> lock, Access access) {
    lock_ = std::move(lock);
    access_ = access;
  }
  Access access() const { return access_; }
  const std::shared_ptr<BoardLock>& lock() const { return lock_; }
  // Saves what changed since the board was loaded, as one transaction (state_transaction.h):
  // every device saves into the transaction's staging directory, files that did not change
  // are dropped, and the rest replaces the old state at once. No-op for an in-memory board
  // and for one opened for reading.
  void save();
  // Has every device save into the transaction's staging directory (board init does this
  // with a fresh board).
  void save_into(StateTransaction& transaction);
  // Asks every device to load what it saved in the state directory (OpenDirectory does).
  void load();

  // Debug-output lines (as handed to OutputDebugStringA), also recorded in the trace.
  void debug_output(const std::string& text);
  const std::vector<std::string>& debug_lines() const { return debug_lines_; }
  void clear_debug_lines() { debug_lines_.clear(); }

  // GetSystemFirmwareTable for the kernel32 stand-in; empty (the call is absent) unless a
  // firmware device provides it.
  void set_firmware_table_service(FirmwareTableService service) {
    firmware_table_service_ = std::move(service);
  }
  const FirmwareTableService& firmware_table_service() const { return firmware_table_service_; }

  // The contents of a file the profile names (the text at `file`, a relative path taken
  // from files_dir). The board keeps a copy of every such file in its state directory, under
  // "files/<copy_name>", so that a board does not break when the originals move:
  // profile_with_copies() is the profile naming the copies, which the "profile_files"
  // device saves with the rest of the board's state.
  struct InputFile {
    std::string pointer;    // JSON pointer of the "file" value
    std::string copy_name;  // below files/ in the state directory
    std::filesystem::path read_from;
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> input_file(const ProfileNode& file, const std::string& copy_name);
  const std::vector<InputFile>& input_files() const { return inputs_; }
  nlohmann::json profile_with_copies() const;

  // Something about the board that works but is likely not what its author meant (a lock
  // word outside a FACS). Tools print these; building the board does not fail.
  void warn(std::string text) { warnings_.push_back(std::move(text)); }
  const std::vector<std::string>& warnings() const { return warnings_; }

 private:
  // Binds `owner`'s links to the devices built so far; `complete`: all are built, so a
  // required link left unbound throws.
  void bind_links(LinkOwner& owner, bool complete);

  std::shared_ptr<BoardLock> lock_;  // first member: released after everything else
  Access access_ = Access::kWrite;
  nlohmann::json profile_;
  std::string source_;
  std::filesystem::path files_dir_;
  bool loads_state_ = false;
  const DeviceEntry* entries_;
  std::filesystem::path state_dir_;
  PhysicalMemory memory_;
  PortSpace ports_;
  MsrFile msrs_;
  SmiDispatcher smi_;
  PciConfigSpace pci_;
  SmbusBus smbus_;
  Clock clock_;
  Trace trace_;
  Faults faults_;
  std::vector<std::pair<std::string, std::unique_ptr<Device>>> devices_;
  std::vector<std::string> debug_lines_;
  FirmwareTableService firmware_table_service_;
  std::vector<InputFile> inputs_;
  std::vector<std::string> warnings_;
  std::optional<BoardHalt> halted_;
  HaltHandler halt_handler_;
};

template <class T>
T* Board::find() {
  return dynamic_cast<T*>(device(T::kName));
}

}  // namespace vboard
