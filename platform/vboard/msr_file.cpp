// The MSR register file: plain values from the profile, or a device that owns the index.
#include "bus.h"

namespace vboard {

uint64_t MsrFile::read(uint32_t index) {
  if (auto o = owners_.find(index); o != owners_.end()) return o->second->read_msr(index);
  auto v = values_.find(index);
  return v == values_.end() ? 0 : v->second;
}

void MsrFile::write(uint32_t index, uint64_t value) {
  if (auto o = owners_.find(index); o != owners_.end()) return o->second->write_msr(index, value);
  values_[index] = value;
}

}  // namespace vboard
