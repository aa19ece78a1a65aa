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

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../../blocks/register_file.h"
#include "../../blocks/register_ports.h"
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

class SuperIo : public Device {
 public:
  static constexpr const char* kName = "super_io";
  SuperIo(Board& board, const ProfileNode& section);
  ~SuperIo() override;

  void attach(Board& board) override;
  void load(const std::filesystem::path& state_dir) override;
  void save(const std::filesystem::path& state_dir) override;
  // Sensors in units, each fan's sources, temperature, duty and speed, the watchdog.
  void describe(nlohmann::json& state) const override;

  Board& board() { return board_; }

  // Board-side register access (no keys, no trace). config() reads as the chip answers (the
  // watchdog counter counts down); set_config acts like a write through the configuration
  // path: the fan gate and the watchdog see it.
  uint8_t config(uint8_t device, uint8_t reg) const;
  void set_config(uint8_t device, uint8_t reg, uint8_t value);
  // A banked register as the chip answers it now (bank 0: the sensor registers), and as it
  // is stored. set_hwm stores a byte (register 0x4E is the one bank select every bank shows).
  uint8_t hwm(uint8_t bank, uint8_t reg) const;
  uint8_t stored_hwm(uint8_t bank, uint8_t reg) const;
  void set_hwm(uint8_t bank, uint8_t reg, uint8_t value);
  bool config_unlocked() const { return unlocked_; }

  SioSensors& sensors() { return *sensors_; }
  SioFanControl& fans() { return *fans_; }
  SioWatchdog& watchdog() { return *watchdog_; }

  // The chip after a board restart: the profile's register values, watchdog stopped.
  void power_on_reset();

  const SioSensors& sensors() const { return *sensors_; }
  const SioFanControl& fans() const { return *fans_; }
  const SioWatchdog& watchdog() const { return *watchdog_; }

 private:
  void DefineRegisters();
  void ResetRegisters();
  bool ConfigIndexWrite(uint8_t written);
  uint16_t ConfigBank(uint8_t reg) const;
  uint16_t HwmBank(uint8_t reg) const;
  uint8_t SensorRegister(uint8_t reg) const;

  Board& board_;
  // Initial register values from the profile.
  std::map<uint8_t, std::map<uint8_t, uint8_t>> initial_config_;
  std::map<uint8_t, std::map<uint8_t, uint8_t>> initial_banks_;
  uint8_t initial_bank_select_ = 0x80;

  // Configuration registers by logical device (bank = device number); the device-select
  // register is shared by every bank (traced in a bank of its own).
  RegisterFile config_;
  std::vector<uint8_t> devices_;  // the logical devices that have registers
  // Hardware-monitor registers, banks 0 to 15; 0x4E is shared by every bank (traced as bank 0).
  RegisterFile hwm_;
  bool unlocked_ = false;
  uint8_t keys_seen_ = 0;
  bool gate_ = false;  // logical device 7 register 0x28 bit 4 as last written

  std::unique_ptr<SioSensors> sensors_;
  std::unique_ptr<SioFanControl> fans_;
  std::unique_ptr<SioWatchdog> watchdog_;
  IndexDataPorts config_ports_;
  IndexDataPorts hwm_ports_;
  RegisterWindow window_;
};


}  // namespace vboard
