// I/O port space: claims by devices; unclaimed ports float high.
#include <stdexcept>

#include "bus.h"
#include "profile.h"

namespace vboard {

namespace {
// Shifting a 32-bit value by 32 is undefined, so sizes of 4 and up take the constant; size 1 gives
// 0xFF, size 2 gives 0xFFFF.
uint32_t AllOnes(uint32_t size) { return size >= 4 ? 0xFFFFFFFFu : (1u << (8 * size)) - 1; }
}  // namespace

PortSpace::PortSpace() : owners_(0x10000, nullptr) {}

void PortSpace::claim(uint16_t first, uint16_t last, PortHandler* handler) {
  if (last < first) throw std::logic_error("port range " + HexText(first) + ".." + HexText(last) + " is empty");
  // The counter is 32 bits wide because a uint16_t would wrap after 0xFFFF and never pass it. The
  // whole range is tested before the first slot is set, so a refused claim changes nothing.
  for (uint32_t p = first; p <= last; ++p)
    if (owners_[p]) throw std::logic_error("port " + HexText(p) + " is already claimed by another device");
  for (uint32_t p = first; p <= last; ++p) owners_[p] = handler;
}

uint32_t PortSpace::read(uint16_t port, uint32_t size) {
  PortHandler* h = owners_[port];
  return h ? h->read(port, size) & AllOnes(size) : AllOnes(size);
}

void PortSpace::write(uint16_t port, uint32_t value, uint32_t size) {
  if (PortHandler* h = owners_[port]) h->write(port, value & AllOnes(size), size);
}

}  // namespace vboard
