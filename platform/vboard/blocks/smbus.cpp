// SMBus transactions routed by address; no device, no ACK.
#include "smbus.h"

#include <stdexcept>

#include "../profile.h"
#include "../trace.h"

namespace vboard {

// A NACK on the low byte ends the transaction before the high byte is read. Bytes 0x34 and 0x12
// give 0x1234, and command 0xFF takes its high byte from command 0x00.
std::optional<uint16_t> SmbusDevice::read_word(uint8_t command) {
  std::optional<uint8_t> low = read_byte(command);
  if (!low) return std::nullopt;
  std::optional<uint8_t> high = read_byte(static_cast<uint8_t>(command + 1));
  if (!high) return std::nullopt;
  return static_cast<uint16_t>(*low | *high << 8);
}

bool SmbusDevice::write_word(uint8_t command, uint16_t value) {
  // The second byte is sent only if the first was accepted. If the second one is refused the
  // result is false, though the device has already taken the low byte.
  return write_byte(command, static_cast<uint8_t>(value)) &&
         write_byte(static_cast<uint8_t>(command + 1), static_cast<uint8_t>(value >> 8));
}

// The bus keeps only a pointer, so the device must outlive its use here. Nothing is replaced: a
// taken address throws and names its holder.
void SmbusBus::attach(uint8_t address, SmbusDevice& device, std::string name) {
  if (address > 0x7F) throw std::logic_error("SMBus address " + HexText(address) + " is not a 7-bit address");
  if (auto it = slots_.find(address); it != slots_.end())
    throw std::logic_error("SMBus address " + HexText(address) + " is taken by " + it->second.name);
  slots_[address] = {&device, std::move(name)};
}

SmbusDevice* SmbusBus::at(uint8_t address) const {
  auto it = slots_.find(address);
  return it == slots_.end() ? nullptr : it->second.device;
}

std::map<uint8_t, std::string> SmbusBus::devices() const {
  std::map<uint8_t, std::string> names;
  for (const auto& [address, slot] : slots_) names[address] = slot.name;
  return names;
}

// The command and value appear in the event only when the transaction has them, so a refused read
// shows no value. A refused write still shows the byte that was offered.
void SmbusBus::traced(const char* op, uint8_t address, std::optional<uint8_t> command,
                      std::optional<uint64_t> value, bool acked) const {
  if (!trace_ || !trace_->enabled()) return;
  nlohmann::json args = {{"address", HexText(address)}};
  if (command) args["command"] = HexText(*command);
  if (value) args["value"] = HexText(*value);
  if (!acked) args["nack"] = true;
  if (acked)
    trace_->record("smbus", op, std::move(args));
  else
    trace_->record_failed("smbus", op, std::move(args));
}

std::optional<uint8_t> SmbusBus::read_byte(uint8_t address, uint8_t command) {
  SmbusDevice* d = at(address);
  // An empty address and a device that refuses give the caller the same empty result and the same
  // failed event.
  std::optional<uint8_t> v = d ? d->read_byte(command) : std::nullopt;
  traced("read byte", address, command, v, v.has_value());
  return v;
}

bool SmbusBus::write_byte(uint8_t address, uint8_t command, uint8_t value) {
  SmbusDevice* d = at(address);
  bool acked = d && d->write_byte(command, value);
  traced("write byte", address, command, value, acked);
  return acked;
}

std::optional<uint16_t> SmbusBus::read_word(uint8_t address, uint8_t command) {
  SmbusDevice* d = at(address);
  // Calls the device's own word transaction. When that falls back to two byte reads, they go
  // straight to the device and not through this bus, so the trace holds one event for the word.
  std::optional<uint16_t> v = d ? d->read_word(command) : std::nullopt;
  traced("read word", address, command, v, v.has_value());
  return v;
}

bool SmbusBus::write_word(uint8_t address, uint8_t command, uint16_t value) {
  SmbusDevice* d = at(address);
  // The value in the event is the whole word, even if the device accepted only its low byte.
  bool acked = d && d->write_word(command, value);
  traced("write word", address, command, value, acked);
  return acked;
}

bool SmbusBus::quick(uint8_t address, bool read) {
  SmbusDevice* d = at(address);
  // Devices accept this by default, so a quick command tells whether an address is occupied
  // without naming a register.
  bool acked = d && d->quick(read);
  traced(read ? "quick read" : "quick write", address, std::nullopt, std::nullopt, acked);
  return acked;
}

std::optional<uint8_t> SmbusBus::receive_byte(uint8_t address) {
  SmbusDevice* d = at(address);
  // A device that does not override receive_byte() refuses it, so a NACK here does not prove that
  // the address is empty.
  std::optional<uint8_t> v = d ? d->receive_byte() : std::nullopt;
  traced("receive byte", address, std::nullopt, v, v.has_value());
  return v;
}

}  // namespace vboard
