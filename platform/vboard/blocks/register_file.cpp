// Banked 8-bit registers with masks and hooks.
#include "register_file.h"

#include <stdexcept>

#include "../profile.h"

namespace vboard {

namespace {
std::string Where(uint16_t bank, uint8_t reg) { return "register " + HexText(reg) + " of bank " + HexText(bank); }
}  // namespace

// The returned reference stays valid as more registers are defined: each register has its own
// allocation, and growing the bank list moves only pointers. Bank numbers skipped by the growth
// stay null and cost no slots.
RegisterFile::Register& RegisterFile::define(uint16_t bank, uint8_t reg, uint8_t value, uint8_t writable) {
  if (shared(reg)) throw std::logic_error(Where(bank, reg) + " is shared by every bank");
  if (bank >= banks_.size()) banks_.resize(size_t(bank) + 1);
  if (!banks_[bank]) banks_[bank] = std::make_unique<Bank>();
  std::unique_ptr<Register>& slot = banks_[bank]->regs[reg];
  if (slot) throw std::logic_error(Where(bank, reg) + " is defined twice");
  slot = std::make_unique<Register>();
  slot->value = value;
  slot->writable = writable;
  return *slot;
}

RegisterFile::Register& RegisterFile::share(uint8_t reg, uint16_t home, uint8_t value, uint8_t writable) {
  // Looks through the banks for earlier definitions, while define() refuses later ones. Together
  // they keep a register number either shared or per bank, so find() never has to choose between
  // two.
  for (size_t bank = 0; bank < banks_.size(); ++bank)
    if (banks_[bank] && banks_[bank]->regs[reg])
      throw std::logic_error(Where(uint16_t(bank), reg) + " is defined, so it cannot be shared");
  if (shared_[reg]) throw std::logic_error("register " + HexText(reg) + " is shared twice");
  shared_[reg] = std::make_unique<Shared>(Shared{home, {}});
  shared_[reg]->reg.value = value;
  shared_[reg]->reg.writable = writable;
  return shared_[reg]->reg;
}

uint16_t RegisterFile::home(uint16_t bank, uint8_t reg) const { return shared_[reg] ? shared_[reg]->home : bank; }

RegisterFile::Register* RegisterFile::find(uint16_t bank, uint8_t reg) {
  return const_cast<Register*>(static_cast<const RegisterFile*>(this)->find(bank, reg));
}

// The shared slot is checked first and the bank is then ignored, so a shared register is found
// even in a bank that was never created.
const RegisterFile::Register* RegisterFile::find(uint16_t bank, uint8_t reg) const {
  if (shared_[reg]) return &shared_[reg]->reg;
  if (bank >= banks_.size() || !banks_[bank]) return nullptr;
  return banks_[bank]->regs[reg].get();
}

uint8_t RegisterFile::read(uint16_t bank, uint8_t reg) {
  Register* r = find(bank, reg);
  if (!r) return 0xFF;
  // The hook receives the register itself and may change its stored value, so a read can have side
  // effects; value() avoids them.
  return r->on_read ? r->on_read(*r) : r->value;
}

void RegisterFile::write(uint16_t bank, uint8_t reg, uint8_t value) {
  Register* r = find(bank, reg);
  if (!r) return;
  // With a stored 0xA5 and writable bits 0x0F, writing 0x3C leaves 0xAC.
  r->value = static_cast<uint8_t>((r->value & ~r->writable) | (value & r->writable));
  // Runs after the store so that the hook can overrule the new value, and gets the unmasked byte
  // so that it can act on bits the mask discarded.
  if (r->on_write) r->on_write(*r, value);
}

uint8_t RegisterFile::value(uint16_t bank, uint8_t reg) const {
  const Register* r = find(bank, reg);
  return r ? r->value : 0xFF;
}

// Replaces the whole byte, read-only bits included, and runs no hook.
void RegisterFile::set(uint16_t bank, uint8_t reg, uint8_t value) {
  Register* r = find(bank, reg);
  if (!r) throw std::logic_error(Where(bank, reg) + " is not defined");
  r->value = value;
}

}  // namespace vboard
