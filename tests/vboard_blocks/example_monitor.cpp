// An example device model, written as a new device of the board is: one file on the
// building blocks, and one registration line (example_device_test.cpp adds it to the
// board's device list as device_registry.cpp lists the board's own).
//
// A hardware-monitor chip with banked registers, reached two ways, as such chips are: an
// index/data port pair (0x295/0x296 by default) and the SMBus (address 0x2D by default).
// Register 0x4E selects the bank (low 3 bits) and is there in every bank. Bank 0 holds the
// temperature reading at 0x27 (read-only, from the profile) and a writable fan divisor at
// 0x47; bank 4 holds the chip id 0x5CA3 at 0x4F/0x50.
//
//   "example_monitor": {"port": "0x295", "smbus_address": "0x2D", "temperature_c": 45}
//
// Fault operation: {"op": "example_monitor.sensor_open"} makes the temperature read 0x80,
// as an open thermal diode does.
#include <memory>

#include "platform/vboard/blocks/register_ports.h"
#include "platform/vboard/board.h"
#include "platform/vboard/device_registry.h"
#include "platform/vboard/profile.h"

namespace vboard {

namespace {

constexpr uint8_t kBankSelect = 0x4E, kTemperature = 0x27, kFanDivisor = 0x47;
constexpr uint8_t kSensorOpen = 0x80;

struct Settings {
  uint16_t port = 0x295;
  uint8_t smbus_address = 0x2D;
  uint8_t temperature_c = 40;
};

Settings ReadSettings(const ProfileNode& n) {
  n.expect_object({"port", "smbus_address", "temperature_c"});
  Settings s;
  s.port = static_cast<uint16_t>(n.unsigned_or("port", s.port, 0xFFFE));
  s.smbus_address = static_cast<uint8_t>(n.unsigned_or("smbus_address", s.smbus_address, 0x7F));
  s.temperature_c = static_cast<uint8_t>(n.unsigned_or("temperature_c", s.temperature_c, 127));
  return s;
}

class ExampleMonitor : public Device, public SmbusDevice {
 public:
  ExampleMonitor(Board& board, Settings s) : board_(board), s_(s) {
    // Bank select is one register seen from every bank: keep it in bank 0 and route.
    regs_.define(0, kBankSelect, 0x00, 0x07);
    regs_.define(0, kTemperature, s.temperature_c, 0x00).on_read = [this](RegisterFile::Register& r) {
      return board_.faults().should_fail("example_monitor.sensor_open") ? kSensorOpen : r.value;
    };
    regs_.define(0, kFanDivisor, 0x50);
    regs_.define(4, 0x4F, 0x5C, 0x00);
    regs_.define(4, 0x50, 0xA3, 0x00);
  }

  void attach(Board& board) override {
    ports_.attach(board.ports(), board.trace());
    board.smbus().attach(s_.smbus_address, *this, "example_monitor");
  }

  // SMBus: the command byte is the register, in the current bank.
  std::optional<uint8_t> read_byte(uint8_t command) override { return regs_.read(bank_of(command), command); }
  bool write_byte(uint8_t command, uint8_t value) override {
    regs_.write(bank_of(command), command, value);
    return true;
  }

  void describe(nlohmann::json& state) const override {
    state["bank"] = regs_.value(0, kBankSelect);
    state["temperature_c"] = regs_.value(0, kTemperature);
  }

 private:
  uint16_t bank_of(uint8_t reg) const { return reg == kBankSelect ? 0 : regs_.value(0, kBankSelect); }

  Board& board_;
  Settings s_;
  RegisterFile regs_;
  IndexDataPorts ports_{"example_monitor", s_.port, regs_, {.bank = [this](uint8_t r) { return bank_of(r); }}};
};

void CheckExampleMonitor(const ProfileNode& section) { ReadSettings(section); }

std::unique_ptr<Device> MakeExampleMonitor(Board& board) {
  if (!board.profile().contains("example_monitor")) return nullptr;
  return std::make_unique<ExampleMonitor>(
      board, ReadSettings(ProfileNode(board.profile()["example_monitor"], "/example_monitor")));
}

}  // namespace

VBOARD_DEVICE_ENTRY(example_monitor) = {"example_monitor", &MakeExampleMonitor, {"example_monitor"},
                                        &CheckExampleMonitor, {"example_monitor.sensor_open"}};

}  // namespace vboard
