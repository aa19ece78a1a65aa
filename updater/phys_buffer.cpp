// Shared physical buffers over the driver's allocation and mapping calls.
#include "phys_buffer.h"

// Obtains memory shared with the BIOS by allocation or by mapping a given address;
// ReleasePhysBuffer undoes both, using the allocated flag to tell them apart. Both ways overwrite
// the record first, so release a buffer before reusing its record.
bool AllocatePhysBuffer(PhysBuffer& buffer, uint32_t size, bool below_4g) {
  buffer = PhysBuffer{};
  HWAX_HANDLE handle = nullptr;
  const HWAX_PHYS phys = AllocatePhysMemory(size, &handle);
  if (phys == 0) return false;
  // The 64-bit sum cannot wrap; a block ending exactly at 4 GiB passes.
  if (below_4g && uint64_t(phys) + size > 0x100000000ull) {
    FreePhysMemory(handle);
    return false;
  }
  buffer.phys = phys;
  buffer.alloc_handle = handle;
  // Set before mapping, so a failed mapping still frees the block.
  buffer.allocated = true;
  buffer.view = static_cast<uint8_t*>(MapPhysToLin(phys, size, &buffer.map_handle));
  if (buffer.view == nullptr) {
    ReleasePhysBuffer(buffer);
    return false;
  }
  return true;
}

bool MapPhysBuffer(PhysBuffer& buffer, HWAX_PHYS address, uint32_t size) {
  buffer = PhysBuffer{};
  if (address == 0) return false;
  buffer.phys = address;
  buffer.view = static_cast<uint8_t*>(MapPhysToLin(address, size, &buffer.map_handle));
  if (buffer.view == nullptr) {
    buffer = PhysBuffer{};
    return false;
  }
  return true;
}

void ReleasePhysBuffer(PhysBuffer& buffer) {
  if (buffer.view != nullptr) UnmapPhysicalMemory(buffer.map_handle, buffer.view);
  if (buffer.allocated) FreePhysMemory(buffer.alloc_handle);
  buffer = PhysBuffer{};
}
