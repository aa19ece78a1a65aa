// ECAM configuration space: present functions over an all-ones window.
#include "pci_config.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "../profile.h"
#include "../trace.h"

namespace vboard {

namespace {

// Lane masks indexed by access size in bytes, so entry 2 covers the two lowest lanes. Only write()
// uses the table, after accesses that leave their dword have been split off, so the index stays at
// 4 or below.
constexpr uint32_t kDwordLanes[] = {0, 0xFF, 0xFFFF, 0xFFFFFF, 0xFFFFFFFF};

// Bytes the processor cannot change: vendor and device id, revision and class, header type.
constexpr struct {
  uint16_t offset;
  uint16_t length;
} kReadOnly[] = {{0x00, 4}, {0x08, 4}, {0x0E, 1}};

// The 8-byte case is separate because shifting a 64-bit value by 64 is undefined. A size of 2
// gives 0xFFFF.
uint64_t AllOnes(uint32_t size) { return size >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * size)) - 1; }

}  // namespace

std::string PciAddress::text() const {
  char t[16];
  std::snprintf(t, sizeof t, "%02x:%02x.%x", bus, device, function);
  return t;
}

// The trailing %c is there to fail: it converts only when something follows the function digit,
// which makes the count 4 instead of 3. The field widths cap the bus at 0xFF but still let through
// device 0x20 or function 8, hence the range checks.
PciAddress PciAddress::Parse(const std::string& text) {
  unsigned b = 0, d = 0, f = 0;
  char end = 0;
  if (std::sscanf(text.c_str(), "%2x:%2x.%1x%c", &b, &d, &f, &end) != 3 || d > 31 || f > 7)
    throw std::invalid_argument("a PCI function is written bus:device.function in hex, such as \"00:1f.4\"");
  return {static_cast<uint8_t>(b), static_cast<uint8_t>(d), static_cast<uint8_t>(f)};
}

// Everything starts writable and the identification ranges are then closed. The ids go in low byte
// first, so vendor 0x1234 is stored as 34 12; store() ignores the write mask, so it can still fill
// these read-only bytes.
PciFunction::PciFunction(PciAddress address, uint16_t vendor, uint16_t device_id, Trace* trace)
    : address_(address), trace_(trace) {
  writable_.fill(0xFF);
  for (const auto& r : kReadOnly) set_writable(r.offset, r.length, 0);
  const uint8_t ids[4] = {uint8_t(vendor), uint8_t(vendor >> 8), uint8_t(device_id), uint8_t(device_id >> 8)};
  store(0, ids, 4);
}

// Assembles the bytes little-endian. Bytes past the end of the configuration space contribute
// zero.
uint32_t PciFunction::stored(uint16_t offset, uint32_t size) const {
  uint32_t v = 0;
  for (uint32_t i = 0; i < size && offset + i < kConfigSize; ++i) v |= uint32_t{bytes_[offset + i]} << (8 * i);
  return v;
}

void PciFunction::store(uint16_t offset, const uint8_t* bytes, uint32_t length) {
  // The length is compared with the room left after the offset, so a huge length cannot wrap a sum
  // and pass.
  if (offset > kConfigSize || length > kConfigSize - offset)
    throw std::invalid_argument("PCI registers run past the 4 KiB configuration space");
  std::memcpy(bytes_.data() + offset, bytes, length);
}

void PciFunction::set_writable(uint16_t offset, uint32_t length, uint8_t mask) {
  for (uint32_t i = 0; i < length && offset + i < kConfigSize; ++i) writable_[offset + i] = mask;
}

// One hook covers a whole dword, because read_dword() and write_dword() look it up by the aligned
// offset; a hook at any other offset would never be found.
void PciFunction::hook(uint16_t offset, Hook hook) {
  if (offset % 4 || offset >= kConfigSize) throw std::logic_error("a PCI register hook sits on a dword");
  if (!hooks_.emplace(offset, std::move(hook)).second)
    throw std::logic_error("PCI register " + HexText(offset) + " of " + address_.text() + " is hooked twice");
}

// A hook without a read function falls back to the stored bytes, so a device can implement only
// the write side.
uint32_t PciFunction::read_dword(uint16_t aligned) {
  auto h = hooks_.find(aligned);
  if (h != hooks_.end() && h->second.read) return h->second.read();
  return stored(aligned, 4);
}

void PciFunction::write_dword(uint16_t aligned, uint32_t value, uint32_t lanes) {
  auto h = hooks_.find(aligned);
  // A hooked dword never reaches the stored bytes from here, even when the hook has no write
  // function: the write is then dropped. A hook that wants the value kept must store it itself.
  if (h != hooks_.end()) {
    if (h->second.write) h->second.write(value, lanes);
    return;
  }
  for (uint32_t i = 0; i < 4; ++i) {
    if (!((lanes >> (8 * i)) & 0xFF)) continue;
    uint8_t& b = bytes_[aligned + i];
    uint8_t mask = writable_[aligned + i];
    // Only bits set in the mask come from the written value. A stored 0xF0 with mask 0x0F, written
    // with 0xAB, becomes 0xFB.
    b = static_cast<uint8_t>((b & ~mask) | (uint8_t(value >> (8 * i)) & mask));
  }
}

uint64_t PciFunction::read(uint64_t offset, uint32_t size) {
  uint64_t v = 0;
  // A 2-byte read at offset 3 gives 5 and is split; at offset 2 it gives 4 and stays one dword
  // access.
  if (offset % 4 + size > 4) {
    // Across a dword boundary (an 8-byte or an unaligned access): lane by lane.
    for (uint32_t i = 0; i < size; ++i) {
      uint64_t at = offset + i;
      // Each lane reads its dword anew, so a read hook runs once per byte taken from it: an
      // aligned 8-byte read runs each of two hooked dwords' hooks four times.
      v |= uint64_t{uint8_t(read_dword(uint16_t(at & ~3u)) >> (8 * (at % 4)))} << (8 * i);
    }
  } else {
    unsigned shift = 8 * (offset % 4);
    v = (read_dword(uint16_t(offset & ~3u)) >> shift) & AllOnes(size);
  }
  if (trace_ && trace_->enabled())
    trace_->record("pci", "config read",
                   {{"function", address_.text()}, {"offset", HexText(offset)}, {"size", size}, {"value", HexText(v)}});
  return v;
}

void PciFunction::write(uint64_t offset, uint64_t value, uint32_t size) {
  // Recorded before the write takes effect, so anything a write hook traces comes after this
  // event.
  if (trace_ && trace_->enabled())
    trace_->record("pci", "config write",
                   {{"function", address_.text()}, {"offset", HexText(offset)}, {"size", size}, {"value", HexText(value)}});
  if (offset % 4 + size > 4) {
    for (uint32_t i = 0; i < size; ++i) {
      uint64_t at = offset + i;
      unsigned shift = 8 * (at % 4);
      // Each call passes one lane only, so a write hook sees a split access as several single-byte
      // writes.
      write_dword(uint16_t(at & ~3u), uint32_t(uint8_t(value >> (8 * i))) << shift, 0xFFu << shift);
    }
    return;
  }
  unsigned shift = 8 * (offset % 4);
  // Moves the value into its lanes: writing 0xABCD as 2 bytes at offset 6 becomes dword 4, value
  // 0xABCD0000, lanes 0xFFFF0000.
  write_dword(uint16_t(offset & ~3u), uint32_t(value << shift), kDwordLanes[size] << shift);
}

bool PciFunction::read_block(uint64_t offset, uint8_t* out, uint64_t length) {
  // A mapped view: the registers as they read now, hooks included, traced as one event.
  for (uint64_t i = 0; i < length;) {
    uint16_t at = uint16_t(offset + i);
    uint32_t dword = read_dword(uint16_t(at & ~3u));
    // Only the first dword can start at a lane other than 0. Each dword is read once and spread
    // over its bytes, so a hook runs once per dword here, unlike in a split read().
    for (uint32_t lane = at % 4; lane < 4 && i < length; ++lane, ++i) out[i] = uint8_t(dword >> (8 * lane));
  }
  if (trace_ && trace_->enabled())
    trace_->record("pci", "config view",
                   {{"function", address_.text()}, {"offset", HexText(offset)}, {"length", HexText(length)}});
  return true;
}

// Must run before add(), which needs the memory, the trace and the base stored here.
void PciConfigSpace::attach(PhysicalMemory& memory, Trace& trace, uint64_t base) {
  if (base % kWindowSize) throw std::logic_error("the PCI configuration window sits on a 256 MiB boundary");
  memory_ = &memory;
  trace_ = &trace;
  base_ = base;
  memory.add_background_region("pci_config", base, kWindowSize, *this);
}

PciFunction& PciConfigSpace::add(PciAddress address, uint16_t vendor, uint16_t device_id) {
  if (!memory_) throw std::logic_error("the PCI configuration window is not placed");
  // A larger number would spill into the neighbouring field of the ECAM offset: device 32 shifted
  // by 15 is bit 20, the same place as device 0 of bus 1.
  if (address.device > 31 || address.function > 7) throw std::logic_error("no such PCI function address");
  if (functions_.count(address)) throw std::logic_error("PCI function " + address.text() + " is added twice");
  auto function = std::make_unique<PciFunction>(address, vendor, device_id, trace_);
  memory_->add_device_region("pci " + address.text(), base_ + address.ecam_offset(), PciFunction::kConfigSize,
                             *function);
  // The map owns the function through a pointer, so moving that pointer in leaves the object where
  // the memory region refers to it, and the returned reference survives later additions.
  return *functions_.emplace(address, std::move(function)).first->second;
}

PciFunction* PciConfigSpace::find(PciAddress address) {
  auto it = functions_.find(address);
  return it == functions_.end() ? nullptr : it->second.get();
}

uint64_t PciConfigSpace::read(uint64_t, uint32_t size) { return AllOnes(size); }

void PciConfigSpace::write(uint64_t, uint64_t, uint32_t) {}

bool PciConfigSpace::read_block(uint64_t, uint8_t* out, uint64_t length) {
  std::memset(out, 0xFF, length);
  return true;
}

}  // namespace vboard
