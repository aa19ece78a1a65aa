// The MSR register file: declared values from the profile, or a device that owns the index.
#include <stdexcept>

#include "bus.h"
#include "profile.h"

namespace vboard {

void MsrFile::own(uint32_t index, MsrHandler* handler) {
  if (owners_.count(index)) throw std::logic_error("MSR " + HexText(index) + " has two owners");
  owners_[index] = handler;
}

std::optional<uint64_t> MsrFile::read(uint32_t index) {
  if (auto o = owners_.find(index); o != owners_.end()) return o->second->read_msr(index);
  auto v = values_.find(index);
  if (v == values_.end()) return std::nullopt;
  return v->second;
}

bool MsrFile::write(uint32_t index, uint64_t value) {
  if (auto o = owners_.find(index); o != owners_.end()) {
    o->second->write_msr(index, value);
    return true;
  }
  auto v = values_.find(index);
  if (v == values_.end()) return false;
  v->second = value;
  return true;
}

}  // namespace vboard
