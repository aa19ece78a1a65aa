// Software SMIs: the firmware handler for each value written to the SMI command port.
#include <stdexcept>

#include "bus.h"
#include "profile.h"

namespace vboard {

void SmiDispatcher::on(uint8_t value, Handler handler) {
  if (handlers_.count(value))
    throw std::logic_error("SMI value " + HexText(value) + " has two firmware handlers");
  handlers_[value] = std::move(handler);
}

bool SmiDispatcher::raise(uint8_t value, SmiRegisters& regs) {
  auto it = handlers_.find(value);
  if (it == handlers_.end()) return false;
  it->second(regs);
  return true;
}

}  // namespace vboard
