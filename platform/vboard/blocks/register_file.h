// A device's 8-bit registers, addressed by (bank, register).
//
// Chips behind an index/data port pair or a register window keep their registers here
// instead of decoding ports themselves. A register is a stored byte with a write mask
// (bits a write may change; the others keep their value: read-only and reserved bits), and
// optionally a read hook (a live value such as a sensor reading or a status bit) and a write
// hook (the register does something when written). Undefined registers read all ones and
// ignore writes, as an unimplemented register of a real chip floats.
//
// The bank is the device's business: a Super I/O chip's configuration registers use the
// logical device number as the bank; a banked hardware monitor uses the value of its
// bank-select register. Banks are 16 bits wide so that a device can keep a bank of its own
// beside all 256 chip banks. A register that every bank shows (the device-select or
// bank-select register itself) is defined once with share(): whatever the bank, find(),
// read() and write() reach that one register, and home() names the bank it is reported in.
#pragma once

#include <cstdint>
#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace vboard {

class RegisterFile {
 public:
  struct Register {
    uint8_t value = 0;
    uint8_t writable = 0xFF;
    // Answers the read instead of `value` (which it may use or change).
    std::function<uint8_t(Register& self)> on_read;
    // Runs after a write was stored (masked by `writable`); `written` is the byte as written.
    std::function<void(Register& self, uint8_t written)> on_write;
  };

  // Defines a register; defining one twice throws std::logic_error.
  Register& define(uint16_t bank, uint8_t reg, uint8_t value = 0, uint8_t writable = 0xFF);
  // Defines register `reg` of every bank as one register, reported in bank `home`. Banks
  // must not define `reg` themselves (either order throws std::logic_error).
  Register& share(uint8_t reg, uint16_t home, uint8_t value = 0, uint8_t writable = 0xFF);
  bool shared(uint8_t reg) const { return shared_[reg] != nullptr; }
  // The bank a register is reported in: `bank`, or the home bank of a shared register.
  uint16_t home(uint16_t bank, uint8_t reg) const;
  Register* find(uint16_t bank, uint8_t reg);
  const Register* find(uint16_t bank, uint8_t reg) const;

  // The chip's side: hooks run, undefined registers read 0xFF.
  uint8_t read(uint16_t bank, uint8_t reg);
  void write(uint16_t bank, uint8_t reg, uint8_t value);

  // The board's side (tests, profiles, describe()): the stored byte, no hooks, no mask.
  // value() of an undefined register is 0xFF; set() of one throws std::logic_error.
  uint8_t value(uint16_t bank, uint8_t reg) const;
  void set(uint16_t bank, uint8_t reg, uint8_t value);

 private:
  struct Shared {
    uint16_t home;
    Register reg;
  };
  // A bank's 256 slots, made when the bank's first register is defined: a lookup is two
  // indexings (every port access of a chip goes through one, and a board defines its
  // registers anew each time it is made).
  struct Bank {
    std::array<std::unique_ptr<Register>, 256> regs;
  };
  std::vector<std::unique_ptr<Bank>> banks_;  // by bank number
  std::array<std::unique_ptr<Shared>, 256> shared_;
};

}  // namespace vboard
