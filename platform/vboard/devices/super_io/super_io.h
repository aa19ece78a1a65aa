// The board's Super I/O chip ("super_io" device, profile section "super_io").
//
// Three ways in, as on the real chip:
// - the configuration port pair 0x2E/0x2F: 0x87 0x87 unlocks it, 0xAA locks it again,
//   register 0x07 selects a logical device, and every other register belongs to the
//   selected device. Locked, the data port ignores writes and reads all ones.
// - the hardware monitor's banked pair 0x295/0x296: register 0x4E selects the bank in its low
//   four bits (the high four are the chip's own and kept as written); 16 banks of 256.
// - the register window 0x0A00 + R, which shows bank 0 without a bank select.
//
// Bank 0 holds the sensor registers, computed from the sensors the profile declares in
// units (sensors.h). The fan controller (fan_control.h) drives each fan from the
// temperature sources its bank selects; the watchdog (watchdog.h) counts down on the
// virtual clock and restarts the board when it runs out. docs/board-profile.md has the
// profile section and the state file super_io.json.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../../board.h"

namespace vboard {

class ProfileNode;
class SioSensors;
class SioFanControl;
class SioWatchdog;

// Logical devices and registers the models act on.
namespace sio {
constexpr uint8_t kFanControlDevice = 0x07, kFanControlRegister = 0x28, kFanControlGate = 0x10;
constexpr uint8_t kWatchdogDevice = 0x08, kWatchdogControl = 0x30, kWatchdogEnable = 0x10;
constexpr uint8_t kWatchdogCounter = 0xF9;
constexpr uint8_t kWatchdogRouteDevice = 0x0D, kWatchdogRoute = 0xF0, kWatchdogRouteReset = 0x08;
constexpr uint8_t kBankSelect = 0x4E;
constexpr uint8_t kSoftwareTempBank = 0x0C, kSoftwareTempRegister = 0x2F;
}  // namespace sio

using RegisterPage = std::array<uint8_t, 256>;

class SuperIo : public Device {
 public:
  SuperIo(Board& board, const ProfileNode& section);
  ~SuperIo() override;

  void attach(Board& board) override;
  void load(const std::filesystem::path& state_dir) override;
  void save(const std::filesystem::path& state_dir) override;

  Board& board() { return board_; }

  // Board-side register access (no keys, no trace). set_config acts like a write through
  // the configuration path: the fan gate and the watchdog see it.
  uint8_t config(uint8_t device, uint8_t reg) const;
  void set_config(uint8_t device, uint8_t reg, uint8_t value);
  // A banked register as the chip holds it now (bank 0: the sensor registers).
  uint8_t hwm(uint8_t bank, uint8_t reg);
  void set_hwm(uint8_t bank, uint8_t reg, uint8_t value);
  bool config_unlocked() const { return unlocked_; }

  SioSensors& sensors() { return *sensors_; }
  SioFanControl& fans() { return *fans_; }
  SioWatchdog& watchdog() { return *watchdog_; }

  // The chip after a board restart: the profile's register values, watchdog stopped.
  void power_on_reset();

  // For `boardctl board show`: sensors in units, fans, watchdog; and the same as text.
  nlohmann::json describe();
  std::vector<std::string> describe_lines();

  // Port side (the chip's port handlers call these).
  uint8_t read_port(uint16_t port);
  void write_port(uint16_t port, uint8_t value);

 private:
  friend class SioFanControl;
  friend class SioWatchdog;

  void ResetRegisters();
  uint8_t& ConfigCell(uint8_t device, uint8_t reg);
  void AfterConfigWrite(uint8_t device, uint8_t reg, uint8_t old_value);

  Board& board_;
  // Initial register values from the profile.
  std::map<uint8_t, std::map<uint8_t, uint8_t>> initial_config_;
  std::map<uint8_t, std::map<uint8_t, uint8_t>> initial_banks_;
  uint8_t initial_bank_select_ = 0x80;

  std::map<uint8_t, RegisterPage> config_;  // per logical device
  std::array<RegisterPage, 16> banks_{};
  uint8_t selected_device_ = 0;
  uint8_t config_index_ = 0;
  bool unlocked_ = false;
  uint8_t keys_seen_ = 0;
  uint8_t hwm_index_ = 0;

  std::unique_ptr<SioSensors> sensors_;
  std::unique_ptr<SioFanControl> fans_;
  std::unique_ptr<SioWatchdog> watchdog_;
  std::vector<std::unique_ptr<PortHandler>> handlers_;
};

// The board's chip, or null when the profile leaves it out.
SuperIo* SuperIoOf(Board& board);

}  // namespace vboard
