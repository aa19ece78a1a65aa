// Physical memory: regions, accounted mappings, and the pool behind AllocatePhysMemory.
#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "bus.h"
#include "firmware/le_fields.h"
#include "profile.h"

namespace vboard {

namespace {

constexpr uint64_t kBlockAlign = 0x1000;

// [base, base+size) without wrapping; size 0 never fits.
bool ValidRange(uint64_t base, uint64_t size) { return size != 0 && base + size - 1 >= base; }

// Written with subtractions so that no sum can wrap. For a region at 0x1000 of size 0x1000,
// address 0x1F00 with length 0x200 fails, because only 0x100 bytes remain.
bool Contains(const MemoryRegion& r, uint64_t address, uint64_t length) {
  return address >= r.base && address - r.base < r.size && length <= r.size - (address - r.base);
}

std::string RangeText(uint64_t address, uint64_t length) {
  return HexText(address) + "+" + HexText(length);
}

// Splits [address, address+length) into naturally aligned accesses of at most `widest`
// bytes, in address order, as a processor's string copy over device memory would.
template <class F>
void ForEachAccess(uint64_t address, uint64_t length, uint32_t widest, F&& access) {
  uint64_t done = 0;
  while (done < length) {
    uint64_t at = address + done;
    // The size halves until it divides the address and fits what is left. Seven bytes at 0x1003
    // with `widest` 4 become 1 byte at 0x1003, 4 at 0x1004 and 2 at 0x1008.
    uint32_t size = widest;
    while (size > 1 && (at % size != 0 || size > length - done)) size /= 2;
    access(at, size, done);
    done += size;
  }
}

bool ValidAccessSize(uint32_t size) { return size == 1 || size == 2 || size == 4 || size == 8; }

}  // namespace

PhysicalMemory::PhysicalMemory() = default;
PhysicalMemory::~PhysicalMemory() = default;

// Needs a non-empty range that does not wrap. Entries of by_base_ never overlap, so the last one
// starting at or before the range's end also reaches furthest; if that one ends before `base`, so
// do all the earlier ones.
bool PhysicalMemory::overlaps_any(uint64_t base, uint64_t size) const {
  uint64_t last = base + size - 1;
  if (pool_size_ && base <= pool_base_ + pool_size_ - 1 && pool_base_ <= last) return true;
  auto it = by_base_.upper_bound(last);
  if (it == by_base_.begin()) return false;
  --it;
  const MemoryRegion& r = *it->second;
  return r.base + r.size - 1 >= base;
}

namespace {

// Refusing empty and wrapping ranges here lets the rest of the class compute base + size - 1
// without checking again.
std::unique_ptr<MemoryRegion> NewRegion(std::string name, uint64_t base, uint64_t size) {
  if (!ValidRange(base, size))
    throw std::logic_error("memory region \"" + name + "\" has an empty or wrapping range " +
                           RangeText(base, size));
  auto region = std::make_unique<MemoryRegion>();
  region->name = std::move(name);
  region->base = base;
  region->size = size;
  return region;
}

}  // namespace

// Placed regions may not overlap each other or the pool. Background regions may not overlap each
// other but may lie under placed ones, so they stay out of by_base_ and are searched only when
// nothing placed answers. Names are unique across both kinds.
MemoryRegion& PhysicalMemory::insert(std::unique_ptr<MemoryRegion> region) {
  if (find_region(region->name))
    throw std::logic_error("memory region \"" + region->name + "\" is defined twice");
  if (region->background) {
    for (const MemoryRegion* b : backgrounds_)
      if (region->base <= b->base + b->size - 1 && b->base <= region->base + region->size - 1)
        throw std::logic_error("background region \"" + region->name + "\" at " +
                               RangeText(region->base, region->size) + " overlaps \"" + b->name + "\"");
    backgrounds_.push_back(region.get());
  } else {
    // Tested ahead of overlaps_any, which would also catch it, so that the message can name the
    // pool and its setting.
    if (pool_size_ && region->base < pool_base_ + pool_size_ && pool_base_ < region->base + region->size)
      throw std::logic_error("memory region \"" + region->name + "\" at " + RangeText(region->base, region->size) +
                             " lies inside the allocation pool " + RangeText(pool_base_, pool_size_) +
                             " (memory/alloc_pool); move or shrink the pool");
    if (overlaps_any(region->base, region->size))
      throw std::logic_error("memory region \"" + region->name + "\" at " +
                             RangeText(region->base, region->size) +
                             " overlaps another region or the allocation pool");
    by_base_[region->base] = region.get();
  }
  // by_base_ and backgrounds_ hold raw pointers to the region. Moving the unique_ptr does not move
  // the region itself, so they and the returned reference stay good as regions_ grows.
  regions_.push_back(std::move(region));
  return *regions_.back();
}

// `ram` is only recorded here: the accessors below choose by `device`, so a region with `ram`
// false still takes writes into its bytes.
MemoryRegion& PhysicalMemory::add_region(std::string name, uint64_t base, uint64_t size, bool ram) {
  auto region = NewRegion(std::move(name), base, size);
  region->ram = ram;
  region->bytes.assign(size, 0);
  return insert(std::move(region));
}

MemoryRegion& PhysicalMemory::add_device_region(std::string name, uint64_t base, uint64_t size,
                                                MemoryHandler& device) {
  auto region = NewRegion(std::move(name), base, size);
  region->ram = false;
  region->device = &device;
  return insert(std::move(region));
}

MemoryRegion& PhysicalMemory::add_background_region(std::string name, uint64_t base, uint64_t size,
                                                    MemoryHandler& device) {
  auto region = NewRegion(std::move(name), base, size);
  region->ram = false;
  region->device = &device;
  region->background = true;
  return insert(std::move(region));
}

MemoryRegion* PhysicalMemory::find_region(const std::string& name) {
  for (auto& r : regions_)
    if (r->name == name) return r.get();
  return nullptr;
}

// Finds the placed region or live allocation that holds the whole range; a range running from one
// region into its neighbour gives null. The cached last_hit_ stays right when regions are added,
// since they cannot overlap it, but free() must clear it when its block goes. Backgrounds are
// never cached, as a placed region may hide part of them.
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

// Placed regions and allocations win over a background. An address in the pool without a live
// block has no owner, even if a background lies beneath it.
MemoryRegion* PhysicalMemory::target(uint64_t address, uint64_t length) {
  if (MemoryRegion* r = covering(address, length)) return r;
  if (backgrounds_.empty() || !ValidRange(address, length)) return nullptr;
  for (MemoryRegion* b : backgrounds_)
    if (Contains(*b, address, length)) {
      // Partly under a placed region or the pool: that access has no single owner.
      if (overlaps_any(address, length)) return nullptr;
      return b;
    }
  return nullptr;
}

// Zero bytes succeed at any address, without a lookup. Otherwise one region must own the whole
// range; if none does, `out` is left untouched. Devices see aligned accesses of up to 8 bytes, in
// rising address order.
bool PhysicalMemory::read(uint64_t address, void* out, uint64_t length) {
  if (length == 0) return true;
  MemoryRegion* r = target(address, length);
  if (!r) return false;
  uint8_t* to = static_cast<uint8_t*>(out);
  if (!r->device) {
    const uint8_t* p = r->bytes.data() + (address - r->base);
    std::copy(p, p + length, to);
    return true;
  }
  ForEachAccess(address, length, 8, [&](uint64_t at, uint32_t size, uint64_t done) {
    le::Store(to + done, r->device->read(at - r->base, size), size);
  });
  return true;
}

bool PhysicalMemory::write(uint64_t address, const void* in, uint64_t length) {
  if (length == 0) return true;
  MemoryRegion* r = target(address, length);
  if (!r) return false;
  const uint8_t* from = static_cast<const uint8_t*>(in);
  if (!r->device) {
    std::copy(from, from + length, r->bytes.data() + (address - r->base));
    return true;
  }
  ForEachAccess(address, length, 8, [&](uint64_t at, uint32_t size, uint64_t done) {
    r->device->write(at - r->base, le::Load(from + done, size), size);
  });
  return true;
}

// The device gets a single access of exactly this size, even at an unaligned address, where read()
// would split it.
std::optional<uint64_t> PhysicalMemory::read_value(uint64_t address, uint32_t size) {
  if (!ValidAccessSize(size)) return std::nullopt;
  MemoryRegion* r = target(address, size);
  if (!r) return std::nullopt;
  if (r->device) return r->device->read(address - r->base, size);
  return le::Load(r->bytes.data() + (address - r->base), size);
}

bool PhysicalMemory::write_value(uint64_t address, uint64_t value, uint32_t size) {
  if (!ValidAccessSize(size)) return false;
  MemoryRegion* r = target(address, size);
  if (!r) return false;
  if (r->device)
    r->device->write(address - r->base, value, size);
  else
    le::Store(r->bytes.data() + (address - r->base), value, size);
  return true;
}

// Null for device memory as well as for unmapped ranges. Backgrounds are not consulted, since they
// are always backed by a device.
uint8_t* PhysicalMemory::pointer(uint64_t address, uint64_t length) {
  MemoryRegion* r = covering(address, length);
  return r && !r->device ? r->bytes.data() + (address - r->base) : nullptr;
}

namespace {

// The accesses of a spanning view: each goes to the region that answers its address.
class SpanHandler : public MemoryHandler {
 public:
  // `placed` must be in address order and lie wholly inside the span, because read_block walks it
  // once with a rising position.
  SpanHandler(PhysicalMemory& memory, uint64_t base, MemoryRegion& background, std::vector<MemoryRegion*> placed)
      : memory_(memory), base_(base), background_(background), placed_(std::move(placed)) {}

  uint64_t read(uint64_t offset, uint32_t size) override {
    // An access no single region answers, such as one straddling the edge of a placed region,
    // reads as all ones.
    return memory_.read_value(base_ + offset, size).value_or(~uint64_t{0});
  }
  void write(uint64_t offset, uint64_t value, uint32_t size) override {
    memory_.write_value(base_ + offset, value, size);
  }
  // Each piece from its own region: the background between the placed regions.
  bool read_block(uint64_t offset, uint8_t* out, uint64_t length) override {
    // For a span at 0x1000 of length 0x1000 with one region at 0x1400 of size 0x100, a full read
    // takes 0x1000 to 0x1400 from the background, 0x1400 to 0x1500 from the region and the rest
    // from the background again.
    uint64_t at = base_ + offset, end = at + length;
    for (MemoryRegion* r : placed_) {
      if (r->base + r->size <= at || r->base >= end) continue;
      if (r->base > at) piece(background_, at, r->base, out + (at - base_ - offset));
      at = std::max(at, r->base);
      uint64_t to = std::min(end, r->base + r->size);
      piece(*r, at, to, out + (at - base_ - offset));
      at = to;
    }
    if (at < end) piece(background_, at, end, out + (at - base_ - offset));
    return true;
  }

 private:
  // Copies [from, to), which must lie inside `r`. A device that declines the block read is read in
  // aligned accesses of at most 4 bytes instead.
  static void piece(MemoryRegion& r, uint64_t from, uint64_t to, uint8_t* out) {
    if (!r.device) {
      std::copy(r.bytes.data() + (from - r.base), r.bytes.data() + (to - r.base), out);
      return;
    }
    if (r.device->read_block(from - r.base, out, to - from)) return;
    ForEachAccess(from, to - from, 4, [&](uint64_t at, uint32_t size, uint64_t done) {
      le::Store(out + done, r.device->read(at - r.base, size), size);
    });
  }

  PhysicalMemory& memory_;
  uint64_t base_;
  MemoryRegion& background_;
  std::vector<MemoryRegion*> placed_;
};

// Keeps the handler together with the region whose `device` points at it, so both live exactly as
// long as the mapping that holds the span.
struct SpanRegion : MemoryRegion {
  SpanRegion(PhysicalMemory& memory, uint64_t base, MemoryRegion& background, std::vector<MemoryRegion*> placed)
      : handler(memory, base, background, std::move(placed)) {}
  SpanHandler handler;
};

}  // namespace

// Builds a temporary region for a range that lies in one background but has placed regions within
// it, which target() refuses. Gives null when no background holds the whole range.
std::shared_ptr<MemoryRegion> PhysicalMemory::span(uint64_t address, uint64_t length) {
  if (!ValidRange(address, length)) return nullptr;
  MemoryRegion* background = nullptr;
  for (MemoryRegion* b : backgrounds_)
    if (Contains(*b, address, length)) background = b;
  if (!background) return nullptr;
  // Keeping out of the pool also means that `placed` never holds an allocation block, which free()
  // could take away while the span is mapped.
  if (pool_size_ && address <= pool_base_ + pool_size_ - 1 && pool_base_ <= address + length - 1) return nullptr;
  std::vector<MemoryRegion*> placed;
  // The region starting at or before `address` may reach into the range, so the walk begins there;
  // the loop skips it if it ends earlier.
  auto it = by_base_.upper_bound(address);
  if (it != by_base_.begin()) --it;
  for (; it != by_base_.end() && it->first < address + length; ++it) {
    MemoryRegion* r = it->second;
    if (r->base + r->size <= address) continue;
    // A placed region must be inside the span whole; one cut by either end makes the mapping fail.
    if (r->base < address || r->base + r->size > address + length) return nullptr;
    placed.push_back(r);
  }
  auto stand_in = std::make_shared<SpanRegion>(*this, address, *background, std::move(placed));
  stand_in->name = background->name + " span";
  stand_in->base = address;
  stand_in->size = length;
  stand_in->ram = false;
  stand_in->device = &stand_in->handler;
  return stand_in;
}

// The caller's pointer leads to one of three things: the region's own bytes, memory the device
// lends through alias(), or a private view copied from the device. Only the view needs its changes
// carried back at unmap. A length of 0 finds no region and gives nullopt.
std::optional<Mapping> PhysicalMemory::map(uint64_t address, uint64_t length) {
  MemoryRegion* r = target(address, length);
  std::shared_ptr<MemoryRegion> spanning;
  if (!r) {
    spanning = span(address, length);
    if (!spanning) return std::nullopt;
    r = spanning.get();
  }
  // Runs before the device is asked for an alias or read, so whatever the hook changes there shows
  // in the view.
  if (r->on_map) r->on_map(address, length);
  Mapping m;
  // Mappings and allocations draw on the same counter, so a handle never stands for both.
  m.handle = next_handle_++;
  m.address = address;
  m.length = length;
  m.region = r;
  // Keeps the temporary region alive while m.region points at it; null for an ordinary region.
  m.span = spanning;
  AliasedBytes::Alias alias = r->device ? r->device->alias(address - r->base, length) : AliasedBytes::Alias{};
  if (alias.pointer) {
    m.pointer = alias.pointer;
    m.alias = std::move(alias.keep);
  } else if (r->device) {
    // One buffer holds the view and, with the same length, the snapshot that unmap compares it
    // with. It starts uninitialised because both parts are filled below.
    m.view = std::make_shared_for_overwrite<uint8_t[]>(size_t(2 * length));
    uint8_t* view = m.view.get();
    if (!r->device->read_block(address - r->base, view, length))
      ForEachAccess(address, length, 4, [&](uint64_t at, uint32_t size, uint64_t done) {
        le::Store(view + done, r->device->read(at - r->base, size), size);
      });
    std::memcpy(m.snapshot(), view, size_t(length));
    m.pointer = view;
  } else {
    m.pointer = r->bytes.data() + (address - r->base);
  }
  // Handles only rise, so the new entry belongs at the end and the hint spares the search.
  open_.emplace_hint(open_.end(), m.handle, m);
  return m;
}

namespace {

// The writes a device region's view makes at unmap: each run of changed bytes.
void ForwardView(const Mapping& m) {
  // If offsets 4 to 9 of a view at 0x1000 changed, the device gets 4 bytes at 0x1004 and 2 at
  // 0x1008. A byte stored with the value it already had is not forwarded.
  const uint8_t* now = m.view.get();
  const uint8_t* was = m.snapshot();
  constexpr uint64_t kStride = 4096;  // most views come back unchanged: compare pages first
  uint64_t i = 0;
  while (i < m.length) {
    uint64_t n = std::min(kStride, m.length - i);
    // Past this test a difference is certain within the next n bytes, which is why the search for
    // its start needs no bound.
    if (std::memcmp(now + i, was + i, n) == 0) {
      i += n;
      continue;
    }
    while (now[i] == was[i]) ++i;
    uint64_t end = i;
    while (end < m.length && now[end] != was[end]) ++end;
    ForEachAccess(m.address + i, end - i, 4, [&](uint64_t at, uint32_t size, uint64_t) {
      m.region->device->write(at - m.region->base, le::Load(now + (at - m.address), size), size);
    });
    i = end;
  }
}

}  // namespace

// Rereads the overlapping part of each open view after device memory changed. The snapshot is
// updated too; otherwise unmap would take the refreshed bytes for the caller's changes and write
// them back. Changes the caller made in that part are overwritten. RAM and aliased mappings have
// no view and are skipped.
void PhysicalMemory::refresh_views(uint64_t address, uint64_t length) {
  if (length == 0) return;
  for (auto& [handle, m] : open_) {
    if (!m.view || m.address >= address + length || address >= m.address + m.length) continue;
    uint64_t from = std::max(address, m.address);
    uint64_t to = std::min(address + length, m.address + m.length);
    uint8_t* view = m.view.get() + (from - m.address);
    if (!m.region->device->read_block(from - m.region->base, view, to - from)) continue;
    std::copy(view, view + (to - from), m.snapshot() + (from - m.address));
  }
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
  // A copy, since erasing the entry would otherwise release the view and the span that the steps
  // below still use.
  Mapping m = it->second;
  // A wrong pointer leaves the mapping open, so a later call with the right one still succeeds.
  if (pointer != m.pointer) {
    unmap_error("unmap of handle " + HexText(handle) + " (" + RangeText(m.address, m.length) +
                ") with a pointer that is not the mapping's");
    return false;
  }
  // Erased before the changes are forwarded, so a device that calls refresh_views from its write
  // handler no longer finds this mapping. The on_unmap hook runs last, when the device has
  // received them.
  open_.erase(it);
  if (m.view) ForwardView(m);
  if (m.region->on_unmap) m.region->on_unmap(m.address, m.length);
  return true;
}

// Size 0 removes the pool. The pool cannot change while blocks are live, so each live block lies
// inside the current one.
void PhysicalMemory::set_alloc_pool(uint64_t base, uint64_t size) {
  if (!allocations_.empty()) throw std::logic_error("allocation pool moved while blocks are live");
  if (size == 0) {
    pool_base_ = pool_size_ = 0;
    return;
  }
  if (!ValidRange(base, size))
    throw std::logic_error("allocation pool " + RangeText(base, size) + " wraps");
  // The old pool must be cleared first, or overlaps_any would count it against the new range. A
  // throw after this point leaves no pool set.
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

// Returns the block's physical address, or 0 when the size is 0, there is no pool or no gap is
// large enough; `handle` is written only on success.
uint64_t PhysicalMemory::allocate(uint32_t size, uint64_t* handle) {
  if (size == 0 || pool_size_ == 0) return 0;
  // Widened to 64 bits before rounding, so 0xFFFFFFFF becomes 0x100000000 instead of wrapping to
  // 0; 0x1801 becomes 0x2000.
  uint64_t rounded = (uint64_t{size} + kBlockAlign - 1) & ~(kBlockAlign - 1);
  // First fit over the live blocks in address order. The pool base itself may be unaligned.
  uint64_t candidate = (pool_base_ + kBlockAlign - 1) & ~(kBlockAlign - 1);
  uint64_t pool_end = pool_base_ + pool_size_;
  // With a pool at 0x10000 of size 0x4000 and 0x1000-byte blocks at 0x10000 and 0x12000, a request
  // for 0x1000 lands in the gap at 0x11000. One for 0x2000 moves on to 0x13000, would end at
  // 0x15000 beyond the pool, and fails.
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
  // This entry is what makes the block readable, writable and mappable. It bypasses insert(),
  // which would refuse a region inside the pool, and so find_region does not see it.
  by_base_[candidate] = block.region.get();
  pool_used_[candidate] = rounded;
  uint64_t h = next_handle_++;
  allocations_.emplace(h, std::move(block));
  if (handle) *handle = h;
  return candidate;
}

// Unknown, repeated and mapping handles are logged and refused. A block with open mappings is
// still freed, but that is logged as well.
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
  // Without this, covering() would go on answering for the freed block from its cache.
  if (last_hit_ == region) last_hit_ = nullptr;
  if (still_mapped) {
    free_error_log_.push_back("free of allocation " + RangeText(block.base, block.size) + " with " +
                              std::to_string(still_mapped) + " mapping(s) still open");
    // Open mappings still hold pointers to this region and its bytes, and unmap reads its hook, so
    // it is kept instead of destroyed. Its addresses are free again, and a new block there gets
    // bytes of its own.
    freed_while_mapped_.push_back(std::move(block.region));
  }
  allocations_.erase(it);
  return true;
}

}  // namespace vboard
