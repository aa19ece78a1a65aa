// A buffer in physical memory that the BIOS and the library share: named to the BIOS by its
// physical address, used by the library through a mapping. It is either allocated by the
// library (AllocatePhysMemory) or taken at an address the BIOS published.
#pragma once

#include <cstdint>

#include "../platform/hwax/hwax.h"

struct PhysBuffer {
  HWAX_PHYS phys;
  uint8_t* view;  // null while not mapped
  HWAX_HANDLE map_handle;
  HWAX_HANDLE alloc_handle;
  bool allocated;
};

// Allocates and maps `size` bytes. With `below_4g`, a block the BIOS would only see through
// a 32-bit address field is refused when it lies higher. False (and nothing kept) on failure.
bool AllocatePhysBuffer(PhysBuffer& buffer, uint32_t size, bool below_4g);
// Maps `size` bytes at an address the BIOS published; 0 is no address. False on failure.
bool MapPhysBuffer(PhysBuffer& buffer, HWAX_PHYS address, uint32_t size);
// Unmaps, frees what was allocated, and clears the record. Safe on an empty record.
void ReleasePhysBuffer(PhysBuffer& buffer);
// The physical address as the 32-bit fields of the request blocks carry it.
inline uint32_t Phys32(const PhysBuffer& buffer) { return uint32_t(buffer.phys); }
