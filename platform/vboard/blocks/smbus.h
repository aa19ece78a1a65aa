// The SMBus: devices at 7-bit addresses, and the transactions a host controller runs on them.
//
// A device on the bus implements the transactions it answers; the defaults NACK. The host
// controller (a device model of the chipset's SMBus controller, with its own registers)
// calls SmbusBus for each transaction it runs and knows no device: the bus finds the one at
// the address, and an address with no device NACKs, as no one pulls the line low. Every
// transaction is traced in bus terms ("smbus" "read byte" with address, command and value;
// failed for a NACK).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace vboard {

class Trace;

class SmbusDevice {
 public:
  virtual ~SmbusDevice() = default;
  // Read byte / write byte: a command (register) byte, then one data byte. nullopt / false
  // is a NACK.
  virtual std::optional<uint8_t> read_byte(uint8_t command) = 0;
  virtual bool write_byte(uint8_t command, uint8_t value) = 0;
  // Read word / write word: two data bytes, low first. The default is the byte
  // transactions at `command` and `command + 1`, as register-file chips answer them.
  virtual std::optional<uint16_t> read_word(uint8_t command);
  virtual bool write_word(uint8_t command, uint16_t value);
  // Quick command (the R/W bit is the data) and receive byte (no command byte). The default
  // ACKs a quick command and NACKs receive byte.
  virtual bool quick(bool /*read*/) { return true; }
  virtual std::optional<uint8_t> receive_byte() { return std::nullopt; }
};

class SmbusBus {
 public:
  void set_trace(Trace* trace) { trace_ = trace; }
  // Puts a device at a 7-bit address. An address above 0x7F or already taken throws
  // std::logic_error. `name` is for messages and describe().
  void attach(uint8_t address, SmbusDevice& device, std::string name);
  SmbusDevice* at(uint8_t address) const;
  // The devices by address, with their names.
  std::map<uint8_t, std::string> devices() const;

  std::optional<uint8_t> read_byte(uint8_t address, uint8_t command);
  bool write_byte(uint8_t address, uint8_t command, uint8_t value);
  std::optional<uint16_t> read_word(uint8_t address, uint8_t command);
  bool write_word(uint8_t address, uint8_t command, uint16_t value);
  bool quick(uint8_t address, bool read);
  std::optional<uint8_t> receive_byte(uint8_t address);

 private:
  struct Slot {
    SmbusDevice* device;
    std::string name;
  };
  void traced(const char* op, uint8_t address, std::optional<uint8_t> command, std::optional<uint64_t> value,
              bool acked) const;

  std::map<uint8_t, Slot> slots_;
  Trace* trace_ = nullptr;
};

}  // namespace vboard
