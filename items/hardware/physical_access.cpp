// The physical memory accesses of the CPU items (physical_access.h): one mapped page per
// access.
#include "physical_access.h"

#include "../../fwaccess/hw_access.h"
#include "access_status.h"

namespace {

constexpr uint32_t kPageSize = 0x1000;

// Maps the page of `address` and hands `access` the byte pointer for it.
template <class T, class Access>
uint32_t OnPage(uint32_t address, Access access) {
  const uint32_t page = address & ~(kPageSize - 1);
  const uint32_t offset = address & (kPageSize - 1);
  if (offset + sizeof(T) > kPageSize) return kAccessInvalidParameter;
  HWAX_HANDLE handle = nullptr;
  uint8_t* base = static_cast<uint8_t*>(MapPhysical(page, kPageSize, &handle));
  if (base == nullptr) return kAccessInvalidParameter;
  access(reinterpret_cast<volatile T*>(base + offset));
  UnmapPhysical(handle, base);
  return kAccessSuccess;
}

template <class T>
uint32_t Read(uint32_t address, T* out) {
  return OnPage<T>(address, [out](volatile T* p) { *out = *p; });
}

template <class T>
uint32_t Write(uint32_t address, T value) {
  return OnPage<T>(address, [value](volatile T* p) { *p = value; });
}

}  // namespace

uint32_t MmioRead8(uint32_t address, uint8_t* out) { return Read(address, out); }
uint32_t MmioRead16(uint32_t address, uint16_t* out) { return Read(address, out); }
uint32_t MmioRead32(uint32_t address, uint32_t* out) { return Read(address, out); }
uint32_t MmioWrite8(uint32_t address, uint8_t value) { return Write(address, value); }
uint32_t MmioWrite16(uint32_t address, uint16_t value) { return Write(address, value); }
uint32_t MmioWrite32(uint32_t address, uint32_t value) { return Write(address, value); }
