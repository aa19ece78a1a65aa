// PCI configuration space, memory-mapped (ECAM) at physical 0xC0000000 by default.
//
// The function at bus B, device D, function F has 4 KiB of configuration registers at
// base + (B << 20 | D << 15 | F << 12). The window is a background region: a function that
// is present is a device region of its own over it, and every other address reads all
// ones and ignores writes, which is how software finds that a function is absent (vendor
// id 0xFFFF).
//
// A function is declared by the profile ("pci": ids and register bytes) or added by the
// device model that implements it, which may also implement registers with hooks (an SMBus
// controller's I/O BAR at 0x20, whose size a write of all ones reveals). Register bytes are
// stored with a write mask: the identification bytes (vendor, device, revision, class,
// header type) are read-only, everything else is writable unless the function says
// otherwise. Accesses of 1, 2 and 4 bytes within a dword are register accesses; an 8-byte
// access, or one across a dword boundary, is taken byte lane by byte lane (each lane a
// dword access that writes only that lane). Each access is traced in PCI terms ("pci" "config read" with the function
// as "BB:DD.F", offset, size and value).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "../bus.h"

namespace vboard {

class Trace;

struct PciAddress {
  uint8_t bus = 0;
  uint8_t device = 0;    // 0..31
  uint8_t function = 0;  // 0..7
  auto operator<=>(const PciAddress&) const = default;
  // "00:1f.4"; Parse throws std::invalid_argument for anything else.
  std::string text() const;
  static PciAddress Parse(const std::string& text);
  uint64_t ecam_offset() const { return uint64_t{bus} << 20 | uint64_t{device} << 15 | uint64_t{function} << 12; }
};

class PciFunction : public MemoryHandler {
 public:
  static constexpr uint32_t kConfigSize = 0x1000;

  // A dword register a device implements itself (offset is dword-aligned). `write` gets
  // the dword with the written bytes in their lanes and the lanes written (0xFF per byte).
  struct Hook {
    std::function<uint32_t()> read;
    std::function<void(uint32_t value, uint32_t lanes)> write;
  };

  PciFunction(PciAddress address, uint16_t vendor, uint16_t device_id, Trace* trace);

  const PciAddress& address() const { return address_; }
  uint16_t vendor() const { return static_cast<uint16_t>(stored(0, 2)); }
  uint16_t device_id() const { return static_cast<uint16_t>(stored(2, 2)); }

  // Board side: the stored bytes, no hooks, no masks, no trace.
  uint32_t stored(uint16_t offset, uint32_t size) const;
  void store(uint16_t offset, const uint8_t* bytes, uint32_t length);
  // Bits of [offset, offset+length) that a write may change.
  void set_writable(uint16_t offset, uint32_t length, uint8_t mask);
  // Hooks the dword at `offset` (aligned); a second hook of one dword throws std::logic_error.
  void hook(uint16_t offset, Hook hook);

  // Register accesses (what the processor's accesses to the function's window do).
  uint64_t read(uint64_t offset, uint32_t size) override;
  void write(uint64_t offset, uint64_t value, uint32_t size) override;
  bool read_block(uint64_t offset, uint8_t* out, uint64_t length) override;

 private:
  uint32_t read_dword(uint16_t aligned);
  void write_dword(uint16_t aligned, uint32_t value, uint32_t lanes);

  PciAddress address_;
  Trace* trace_;
  std::array<uint8_t, kConfigSize> bytes_{};
  std::array<uint8_t, kConfigSize> writable_{};
  std::map<uint16_t, Hook> hooks_;
};

class PciConfigSpace : public MemoryHandler {
 public:
  static constexpr uint64_t kDefaultBase = 0xC0000000;
  static constexpr uint64_t kWindowSize = 256ull << 20;  // buses 0..255

  // Places the window (a background region) at `base`.
  void attach(PhysicalMemory& memory, Trace& trace, uint64_t base = kDefaultBase);
  uint64_t base() const { return base_; }

  // Adds a present function. A second function at one address throws std::logic_error.
  PciFunction& add(PciAddress address, uint16_t vendor, uint16_t device_id);
  PciFunction* find(PciAddress address);
  const std::map<PciAddress, std::unique_ptr<PciFunction>>& functions() const { return functions_; }

  // The window under the functions: all ones, writes ignored.
  uint64_t read(uint64_t offset, uint32_t size) override;
  void write(uint64_t offset, uint64_t value, uint32_t size) override;
  bool read_block(uint64_t offset, uint8_t* out, uint64_t length) override;

 private:
  PhysicalMemory* memory_ = nullptr;
  Trace* trace_ = nullptr;
  uint64_t base_ = kDefaultBase;
  std::map<PciAddress, std::unique_ptr<PciFunction>> functions_;
};

}  // namespace vboard
