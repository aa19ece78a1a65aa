// The buses of the virtual board that devices attach to and HWAX reaches.
//
// - PhysicalMemory: regions (RAM, device memory) at physical addresses, mappings accounted by
//   handle, and a pool of physically contiguous RAM for AllocatePhysMemory.
// - PortSpace: devices claim port ranges; an unclaimed port reads all ones, ignores writes.
// - MsrFile: MSR values from the profile; a device may own an MSR.
// - SmiDispatcher: handlers keyed by the value written to the SMI command port, seeing the
//   seven general registers that SetPortValReg set.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "aliased_bytes.h"

namespace vboard {

// A device's memory-mapped registers: the board calls it for every access to its region as
// the access happens. `offset` is from the region's base; `size` is 1, 2, 4 or 8 and the
// access never leaves the region. Values are little-endian, as the processor sees them.
class MemoryHandler {
 public:
  virtual ~MemoryHandler() = default;
  virtual uint64_t read(uint64_t offset, uint32_t size) = 0;
  virtual void write(uint64_t offset, uint64_t value, uint32_t size) = 0;
  // A whole range at once, for the snapshot of a mapped view (below). A device whose reads
  // have no side effects may answer it from its own storage; the default (false) has the
  // view read through read() in naturally aligned pieces of up to 4 bytes.
  virtual bool read_block(uint64_t /*offset*/, uint8_t* /*out*/, uint64_t /*length*/) { return false; }
  // Memory without side effects on read that keeps its bytes in AliasedBytes may hand a
  // mapping a copy-on-write alias of them instead of a view: nothing is copied at map or
  // compared at unmap, the mapping shows later changes at once, and its writes stay in it.
  // The default (no pointer) makes a view.
  virtual AliasedBytes::Alias alias(uint64_t /*offset*/, uint64_t /*length*/) { return {}; }
};

// A region of the physical address space. Plain regions (RAM or device memory that behaves
// like memory) keep their bytes here; a device region has no bytes and sends every access to
// its handler. A background region lies under the others and answers only where no other
// region is (the PCI configuration window answers all ones for every absent function).
struct MemoryRegion {
  std::string name;
  uint64_t base = 0;
  uint64_t size = 0;
  bool ram = true;  // RAM or device memory
  std::vector<uint8_t> bytes;         // plain regions only
  MemoryHandler* device = nullptr;    // device and background regions
  bool background = false;
  // Called before a mapping of this region is handed out. Optional.
  std::function<void(uint64_t address, uint64_t length)> on_map;
  // Called after a mapping of this region is released (after a device region's view has
  // forwarded its writes). Optional.
  std::function<void(uint64_t address, uint64_t length)> on_unmap;
};

// An open mapping. Over a plain region `pointer` points into the region's bytes. Over a
// device whose handler gives an alias (MemoryHandler::alias) it points into that alias.
// Over any other device or background region it points at a view: a buffer filled from the
// device when the mapping is made (MemoryHandler::read_block, or aligned reads). When the mapping is
// released, each run of bytes that differs from that snapshot is written to the device as
// naturally aligned accesses of up to 4 bytes, in address order; bytes the caller left as
// they were are not written. So a register read through a mapping is read once, when it is
// mapped, and a write lands at unmap, as with a driver that copies a mapped window.
struct Mapping {
  uint64_t handle = 0;
  uint64_t address = 0;
  uint64_t length = 0;
  uint8_t* pointer = nullptr;
  MemoryRegion* region = nullptr;
  // Device regions: `length` bytes the caller sees, then `length` bytes of what the device
  // showed at map, in one block the device fills (never zeroed first: a whole PCI bus is 1 MiB).
  std::shared_ptr<uint8_t[]> view;
  uint8_t* snapshot() const { return view.get() + length; }
  std::shared_ptr<void> alias;                     // keeps an alias mapped (AliasedBytes)
  // A view over a background region and the whole device regions placed on it (1 MiB of
  // the PCI configuration window with its present functions): `region` is this stand-in,
  // whose accesses go to whichever region answers the address.
  std::shared_ptr<MemoryRegion> span;
};

class PhysicalMemory {
 public:
  PhysicalMemory();
  ~PhysicalMemory();
  PhysicalMemory(const PhysicalMemory&) = delete;
  PhysicalMemory& operator=(const PhysicalMemory&) = delete;

  // Adds a plain region (zero-filled); regions never overlap each other or the allocation
  // pool (std::logic_error otherwise). Returns it (stable address).
  MemoryRegion& add_region(std::string name, uint64_t base, uint64_t size, bool ram = true);
  // Adds a device region whose accesses go to `device` (same overlap rules).
  MemoryRegion& add_device_region(std::string name, uint64_t base, uint64_t size, MemoryHandler& device);
  // Adds a background region: it may lie under other regions and the pool, which win where
  // they are; background regions do not overlap each other.
  MemoryRegion& add_background_region(std::string name, uint64_t base, uint64_t size, MemoryHandler& device);
  MemoryRegion* find_region(const std::string& name);
  // The region (or allocated block) that covers [address, address+length), or null. A range
  // of length 0 or one that wraps past the top of the address space is never covered.
  // Background regions are not considered: this answers "is something placed here".
  MemoryRegion* covering(uint64_t address, uint64_t length);
  // The profile's and the devices' regions, background ones included (allocated blocks are
  // not listed).
  const std::vector<std::unique_ptr<MemoryRegion>>& regions() const { return regions_; }

  // Board-side access (no mapping, no trace), reaching device regions too: a range over a
  // device region goes as naturally aligned accesses of up to 8 bytes. False when no one
  // region (or one background region) covers the range.
  bool read(uint64_t address, void* out, uint64_t length);
  bool write(uint64_t address, const void* in, uint64_t length);
  // One access of 1, 2, 4 or 8 bytes, little-endian. nullopt / false when not covered.
  std::optional<uint64_t> read_value(uint64_t address, uint32_t size);
  bool write_value(uint64_t address, uint64_t value, uint32_t size);
  // The bytes of a plain region; null when not covered or over a device region.
  uint8_t* pointer(uint64_t address, uint64_t length);

  // Mapping for HWAX: pointer into the covering region, or null.
  std::optional<Mapping> map(uint64_t address, uint64_t length);
  // A device region's contents changed from the device's side (a flash chip programmed):
  // the open views over [address, address+length) are read again through read_block, so
  // that a mapping kept open sees the memory as it is, as a mapping of real hardware does.
  // Only for devices whose read_block answers (reads without side effects).
  void refresh_views(uint64_t address, uint64_t length);
  // False (and an unmap error is counted) for an unknown handle, a double unmap, or a pointer
  // that is not the one the mapping returned.
  bool unmap(uint64_t handle, const void* pointer);
  const std::map<uint64_t, Mapping>& open_mappings() const { return open_; }
  uint32_t unmap_errors() const { return unmap_errors_; }
  const std::vector<std::string>& unmap_error_log() const { return unmap_error_log_; }

  // Physically contiguous RAM from the allocation pool (profile "memory/alloc_pool").
  // Blocks are 4 KiB aligned, zero-filled and never overlap.
  void set_alloc_pool(uint64_t base, uint64_t size);
  uint64_t alloc_pool_base() const { return pool_base_; }
  uint64_t alloc_pool_size() const { return pool_size_; }
  // Returns the physical address and sets the handle; 0 on failure (size 0, pool exhausted).
  uint64_t allocate(uint32_t size, uint64_t* handle);
  // False (and a free error is logged) for an unknown handle or a double free. Freeing a
  // block that is still mapped is also logged; the open mappings stay valid until unmapped.
  bool free(uint64_t handle);
  size_t live_allocations() const { return allocations_.size(); }
  uint32_t free_errors() const { return static_cast<uint32_t>(free_error_log_.size()); }
  const std::vector<std::string>& free_error_log() const { return free_error_log_; }

 private:
  struct Block {
    uint64_t base = 0;
    uint64_t size = 0;
    std::unique_ptr<MemoryRegion> region;
  };
  bool overlaps_any(uint64_t base, uint64_t size) const;
  MemoryRegion& insert(std::unique_ptr<MemoryRegion> region);
  // The region an access goes to: covering(), else a background region with nothing above
  // the range.
  MemoryRegion* target(uint64_t address, uint64_t length);
  // A stand-in region for a mapping over a background region and whole device regions
  // placed inside the range; null when the range is not of that shape.
  std::shared_ptr<MemoryRegion> span(uint64_t address, uint64_t length);
  void unmap_error(std::string text);

  std::vector<std::unique_ptr<MemoryRegion>> regions_;
  std::vector<MemoryRegion*> backgrounds_;
  std::map<uint64_t, MemoryRegion*> by_base_;  // regions and allocated blocks, by base address
  MemoryRegion* last_hit_ = nullptr;           // most mappings hit the region of the one before
  std::map<uint64_t, Mapping> open_;
  uint64_t next_handle_ = 0x1000;  // mapping and allocation handles share one sequence
  uint32_t unmap_errors_ = 0;
  std::vector<std::string> unmap_error_log_;
  uint64_t pool_base_ = 0, pool_size_ = 0;
  std::map<uint64_t, Block> allocations_;  // handle -> block
  std::map<uint64_t, uint64_t> pool_used_;  // base -> size of live blocks, for first fit
  std::vector<std::unique_ptr<MemoryRegion>> freed_while_mapped_;
  std::vector<std::string> free_error_log_;
};

// A port device. `size` is 1, 2 or 4 bytes.
class PortHandler {
 public:
  virtual ~PortHandler() = default;
  virtual uint32_t read(uint16_t port, uint32_t size) = 0;
  virtual void write(uint16_t port, uint32_t value, uint32_t size) = 0;
};

// A wider access goes to the owner of its first port, which sees the whole access.
class PortSpace {
 public:
  PortSpace();
  // Claims [first, last]. A later claim of a port already claimed throws std::logic_error.
  void claim(uint16_t first, uint16_t last, PortHandler* handler);
  PortHandler* owner(uint16_t port) const { return owners_[port]; }
  uint32_t read(uint16_t port, uint32_t size);   // all ones (of the size) when unclaimed
  void write(uint16_t port, uint32_t value, uint32_t size);

 private:
  std::vector<PortHandler*> owners_;  // one slot per port: the lookup is on every port access
};

class MsrHandler {
 public:
  virtual ~MsrHandler() = default;
  virtual uint64_t read_msr(uint32_t index) = 0;
  virtual void write_msr(uint32_t index, uint64_t value) = 0;
};

// The processor's MSRs. Every MSR the board answers is declared: a plain value (from the
// profile's "msrs"), or owned by the device that implements it. Reading or writing any
// other index fails, as the processor raises #GP for an MSR it does not have.
class MsrFile {
 public:
  // Declares a plain MSR (or sets a declared one's value, board-side).
  void set(uint32_t index, uint64_t value) { values_[index] = value; }
  // A device answers this MSR. A second owner of one index throws std::logic_error.
  void own(uint32_t index, MsrHandler* handler);
  bool known(uint32_t index) const { return values_.count(index) || owners_.count(index); }
  // nullopt / false for an undeclared MSR.
  std::optional<uint64_t> read(uint32_t index);
  bool write(uint32_t index, uint64_t value);

 private:
  std::map<uint32_t, uint64_t> values_;
  std::map<uint32_t, MsrHandler*> owners_;
};

// The general registers at the time of a software SMI (SetPortValReg's seven words;
// zero for a plain port write).
struct SmiRegisters {
  uint32_t r[7] = {};
};

class SmiDispatcher {
 public:
  using Handler = std::function<void(SmiRegisters& regs)>;
  // Registers the firmware handler for SMI value `value`. One handler per value: a second
  // registration throws std::logic_error.
  void on(uint8_t value, Handler handler);
  bool has(uint8_t value) const { return handlers_.count(value) != 0; }
  // Runs the handler for `value`, if any; returns whether one ran.
  bool raise(uint8_t value, SmiRegisters& regs);
  // The register values of the SMI being raised through SetPortValReg (zero otherwise).
  SmiRegisters& pending() { return pending_; }

 private:
  std::map<uint8_t, Handler> handlers_;
  SmiRegisters pending_;
};

}  // namespace vboard
