// Banked 8-bit registers with masks and hooks.
#include "register_file.h"

#include <stdexcept>

#include "../profile.h"

namespace vboard {

namespace {
std::string Where(uint16_t bank, uint8_t reg) { return "register " + HexText(reg) + " of bank " + HexText(bank); }
}  // namespace

RegisterFile::Register& RegisterFile::define(uint16_t bank, uint8_t reg, uint8_t value, uint8_t writable) {
  if (shared(reg)) throw std::logic_error(Where(bank, reg) + " is shared by every bank");
  auto [it, added] = registers_.try_emplace({bank, reg});
  if (!added) throw std::logic_error(Where(bank, reg) + " is defined twice");
  it->second.value = value;
  it->second.writable = writable;
  return it->second;
}

RegisterFile::Register& RegisterFile::share(uint8_t reg, uint16_t home, uint8_t value, uint8_t writable) {
  for (const auto& [at, r] : registers_)
    if (at.second == reg) throw std::logic_error(Where(at.first, reg) + " is defined, so it cannot be shared");
  auto [it, added] = shared_.try_emplace(reg, Shared{home, {}});
  if (!added) throw std::logic_error("register " + HexText(reg) + " is shared twice");
  it->second.reg.value = value;
  it->second.reg.writable = writable;
  return it->second.reg;
}

uint16_t RegisterFile::home(uint16_t bank, uint8_t reg) const {
  auto it = shared_.find(reg);
  return it == shared_.end() ? bank : it->second.home;
}

RegisterFile::Register* RegisterFile::find(uint16_t bank, uint8_t reg) {
  return const_cast<Register*>(static_cast<const RegisterFile*>(this)->find(bank, reg));
}

const RegisterFile::Register* RegisterFile::find(uint16_t bank, uint8_t reg) const {
  if (auto s = shared_.find(reg); s != shared_.end()) return &s->second.reg;
  auto it = registers_.find({bank, reg});
  return it == registers_.end() ? nullptr : &it->second;
}

uint8_t RegisterFile::read(uint16_t bank, uint8_t reg) {
  Register* r = find(bank, reg);
  if (!r) return 0xFF;
  return r->on_read ? r->on_read(*r) : r->value;
}

void RegisterFile::write(uint16_t bank, uint8_t reg, uint8_t value) {
  Register* r = find(bank, reg);
  if (!r) return;
  r->value = static_cast<uint8_t>((r->value & ~r->writable) | (value & r->writable));
  if (r->on_write) r->on_write(*r, value);
}

uint8_t RegisterFile::value(uint16_t bank, uint8_t reg) const {
  const Register* r = find(bank, reg);
  return r ? r->value : 0xFF;
}

void RegisterFile::set(uint16_t bank, uint8_t reg, uint8_t value) {
  Register* r = find(bank, reg);
  if (!r) throw std::logic_error(Where(bank, reg) + " is not defined");
  r->value = value;
}

}  // namespace vboard
