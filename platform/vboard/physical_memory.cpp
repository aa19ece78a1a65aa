// Physical memory: regions, accounted mappings, and the pool behind AllocatePhysMemory.
#include <algorithm>
#include <stdexcept>

#include "bus.h"
#include "profile.h"

namespace vboard {

namespace {

constexpr uint64_t kBlockAlign = 0x1000;

// [base, base+size) without wrapping; size 0 never fits.
bool ValidRange(uint64_t base, uint64_t size) { return size != 0 && base + size - 1 >= base; }

bool Contains(const MemoryRegion& r, uint64_t address, uint64_t length) {
  return address >= r.base && address - r.base < r.size && length <= r.size - (address - r.base);
}

std::string RangeText(uint64_t address, uint64_t length) {
  return HexText(address) + "+" + HexText(length);
}

}  // namespace

PhysicalMemory::PhysicalMemory() = default;
PhysicalMemory::~PhysicalMemory() = default;

bool PhysicalMemory::overlaps_any(uint64_t base, uint64_t size) const {
  uint64_t last = base + size - 1;
  if (pool_size_ && base <= pool_base_ + pool_size_ - 1 && pool_base_ <= last) return true;
  auto it = by_base_.upper_bound(last);
  if (it == by_base_.begin()) return false;
  --it;
  const MemoryRegion& r = *it->second;
  return r.base + r.size - 1 >= base;
}

MemoryRegion& PhysicalMemory::add_region(std::string name, uint64_t base, uint64_t size, bool ram) {
  if (!ValidRange(base, size))
    throw std::logic_error("memory region \"" + name + "\" has an empty or wrapping range " +
                           RangeText(base, size));
  if (find_region(name)) throw std::logic_error("memory region \"" + name + "\" is defined twice");
  if (pool_size_ && base < pool_base_ + pool_size_ && pool_base_ < base + size)
    throw std::logic_error("memory region \"" + name + "\" at " + RangeText(base, size) +
                           " lies inside the allocation pool " + RangeText(pool_base_, pool_size_) +
                           " (memory/alloc_pool); move or shrink the pool");
  if (overlaps_any(base, size))
    throw std::logic_error("memory region \"" + name + "\" at " + RangeText(base, size) +
                           " overlaps another region or the allocation pool");
  auto region = std::make_unique<MemoryRegion>();
  region->name = std::move(name);
  region->base = base;
  region->size = size;
  region->ram = ram;
  region->bytes.assign(size, 0);
  MemoryRegion& result = *region;
  by_base_[base] = &result;
  regions_.push_back(std::move(region));
  return result;
}

MemoryRegion* PhysicalMemory::find_region(const std::string& name) {
  for (auto& r : regions_)
    if (r->name == name) return r.get();
  return nullptr;
}

MemoryRegion* PhysicalMemory::covering(uint64_t address, uint64_t length) {
  if (!ValidRange(address, length)) return nullptr;
  if (last_hit_ && Contains(*last_hit_, address, length)) return last_hit_;
  auto it = by_base_.upper_bound(address);
  if (it == by_base_.begin()) return nullptr;
  --it;
  if (!Contains(*it->second, address, length)) return nullptr;
  last_hit_ = it->second;
  return last_hit_;
}

bool PhysicalMemory::read(uint64_t address, void* out, uint64_t length) {
  if (length == 0) return true;
  uint8_t* p = pointer(address, length);
  if (!p) return false;
  std::copy(p, p + length, static_cast<uint8_t*>(out));
  return true;
}

bool PhysicalMemory::write(uint64_t address, const void* in, uint64_t length) {
  if (length == 0) return true;
  uint8_t* p = pointer(address, length);
  if (!p) return false;
  const uint8_t* from = static_cast<const uint8_t*>(in);
  std::copy(from, from + length, p);
  return true;
}

uint8_t* PhysicalMemory::pointer(uint64_t address, uint64_t length) {
  MemoryRegion* r = covering(address, length);
  return r ? r->bytes.data() + (address - r->base) : nullptr;
}

std::optional<Mapping> PhysicalMemory::map(uint64_t address, uint64_t length) {
  MemoryRegion* r = covering(address, length);
  if (!r) return std::nullopt;
  if (r->on_map) r->on_map(address, length);
  Mapping m;
  m.handle = next_handle_++;
  m.address = address;
  m.length = length;
  m.pointer = r->bytes.data() + (address - r->base);
  m.region = r;
  open_.emplace_hint(open_.end(), m.handle, m);
  return m;
}

void PhysicalMemory::unmap_error(std::string text) {
  ++unmap_errors_;
  unmap_error_log_.push_back(std::move(text));
}

bool PhysicalMemory::unmap(uint64_t handle, const void* pointer) {
  auto it = open_.find(handle);
  if (it == open_.end()) {
    bool issued = handle >= 0x1000 && handle < next_handle_;
    unmap_error((issued ? "unmap of handle " + HexText(handle) + " that is no longer mapped"
                        : "unmap of unknown handle " + HexText(handle)));
    return false;
  }
  Mapping m = it->second;
  if (pointer != m.pointer) {
    unmap_error("unmap of handle " + HexText(handle) + " (" + RangeText(m.address, m.length) +
                ") with a pointer that is not the mapping's");
    return false;
  }
  open_.erase(it);
  if (m.region->on_unmap) m.region->on_unmap(m.address, m.length);
  return true;
}

void PhysicalMemory::set_alloc_pool(uint64_t base, uint64_t size) {
  if (!allocations_.empty()) throw std::logic_error("allocation pool moved while blocks are live");
  if (size == 0) {
    pool_base_ = pool_size_ = 0;
    return;
  }
  if (!ValidRange(base, size))
    throw std::logic_error("allocation pool " + RangeText(base, size) + " wraps");
  pool_base_ = pool_size_ = 0;
  for (const auto& r : regions_)
    if (base < r->base + r->size && r->base < base + size)
      throw std::logic_error("allocation pool " + RangeText(base, size) + " overlaps the region \"" + r->name +
                             "\" at " + RangeText(r->base, r->size));
  if (overlaps_any(base, size))
    throw std::logic_error("allocation pool " + RangeText(base, size) + " overlaps a memory region");
  pool_base_ = base;
  pool_size_ = size;
}

uint64_t PhysicalMemory::allocate(uint32_t size, uint64_t* handle) {
  if (size == 0 || pool_size_ == 0) return 0;
  uint64_t rounded = (uint64_t{size} + kBlockAlign - 1) & ~(kBlockAlign - 1);
  // First fit over the live blocks in address order. The pool base itself may be unaligned.
  uint64_t candidate = (pool_base_ + kBlockAlign - 1) & ~(kBlockAlign - 1);
  uint64_t pool_end = pool_base_ + pool_size_;
  for (const auto& [base, used] : pool_used_) {
    if (candidate + rounded <= base) break;
    candidate = std::max(candidate, (base + used + kBlockAlign - 1) & ~(kBlockAlign - 1));
  }
  if (candidate < pool_base_ || candidate + rounded > pool_end || candidate + rounded < candidate)
    return 0;

  Block block;
  block.base = candidate;
  block.size = rounded;
  block.region = std::make_unique<MemoryRegion>();
  block.region->name = "allocation " + HexText(candidate);
  block.region->base = candidate;
  block.region->size = rounded;
  block.region->ram = true;
  block.region->bytes.assign(rounded, 0);
  by_base_[candidate] = block.region.get();
  pool_used_[candidate] = rounded;
  uint64_t h = next_handle_++;
  allocations_.emplace(h, std::move(block));
  if (handle) *handle = h;
  return candidate;
}

bool PhysicalMemory::free(uint64_t handle) {
  auto it = allocations_.find(handle);
  if (it == allocations_.end()) {
    bool issued = handle >= 0x1000 && handle < next_handle_;
    free_error_log_.push_back(issued ? "free of handle " + HexText(handle) + " that is not a live allocation"
                                     : "free of unknown handle " + HexText(handle));
    return false;
  }
  Block& block = it->second;
  MemoryRegion* region = block.region.get();
  size_t still_mapped = 0;
  for (const auto& [h, m] : open_) still_mapped += m.region == region;
  by_base_.erase(block.base);
  pool_used_.erase(block.base);
  if (last_hit_ == region) last_hit_ = nullptr;
  if (still_mapped) {
    free_error_log_.push_back("free of allocation " + RangeText(block.base, block.size) + " with " +
                              std::to_string(still_mapped) + " mapping(s) still open");
    freed_while_mapped_.push_back(std::move(block.region));
  }
  allocations_.erase(it);
  return true;
}

}  // namespace vboard
