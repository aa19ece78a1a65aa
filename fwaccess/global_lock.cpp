// The ACPI global lock, by the Owned/Pending protocol of the FACS lock word.
//
// The lock may only be used once the firmware has enabled it: GBL_EN, bit 5 of the PM1
// enable register, which a 32-bit read at the PM1a event block shows as bit 21 (the status
// register is the low half). The word is changed only by locked compare-and-exchange on the
// mapped FACS, because the firmware changes it from SMM at any time.
//
// The FACS stays mapped from the acquire that took the lock to its release, so that a
// lock we own is always given back: a release that had to map the FACS again could fail,
// and a lock word left Owned locks the firmware out for the life of the module.
//
// When we release a lock whose Pending bit a waiter (the firmware) set, we raise the release
// signal: GBL_EN set again in PM1_EN, GBL_STS in PM1_STS, and the chipset's BIOS-release bit
// at event block + 0x30, which raises the SCI the owner waits for. PM1_STS is write 1 to
// clear: GBL_STS is written alone, so that the other events it holds are not cleared.
#include "global_lock.h"

#include "../platform/kernel32/kernel32.h"
#include "acpi_layout.h"
#include "acpi_locator.h"
#include "hw_access.h"

namespace {

constexpr uint32_t kFacsMapSize = 24;
constexpr uint32_t kGblEnInEventBlock = 1u << 21;
constexpr uint32_t kEnableWaits = 10000;

constexpr uint16_t kPm1EnableLow = 2;  // PM1_EN, bit 5 GBL_EN
constexpr uint16_t kPm1StatusLow = 0;  // PM1_STS, bit 5 GBL_STS
constexpr uint8_t kGblBit = 0x20;
constexpr uint16_t kBiosRelease = 0x30;
constexpr uint8_t kBiosReleaseBit = 0x80;

// A mapping of the FACS's first bytes.
struct FacsMapping {
  HWAX_HANDLE handle;
  void* pointer;
};

// The mapping of the lock we hold, from AcquireGlobalLock to ReleaseGlobalLock.
FacsMapping g_held;

bool MapFacs(FacsMapping* facs_mapping) {
  const uint32_t facs = GetFacsAddress();
  if (facs == 0) return false;
  facs_mapping->handle = nullptr;
  facs_mapping->pointer = MapPhysical(facs, kFacsMapSize, &facs_mapping->handle);
  return facs_mapping->pointer != nullptr;
}

volatile uint32_t* LockWord(const FacsMapping& facs_mapping) {
  return reinterpret_cast<volatile uint32_t*>(static_cast<uint8_t*>(facs_mapping.pointer) + kFacsGlobalLock);
}

// Whether GBL_EN shows within 10000 further reads, 1 ms apart.
bool WaitForGlobalLockEnable() {
  const uint16_t port = GetPmEventPort();
  if (port == 0) return false;
  for (uint32_t waits = 0; (ReadPortDword(port) & kGblEnInEventBlock) == 0; ++waits) {
    if (waits == kEnableWaits) return false;
    Sleep(1);
  }
  return true;
}

void SetPortBits(uint16_t port, uint8_t bits) { WritePortByte(port, ReadPortByte(port) | bits); }

}  // namespace

uint32_t AcquireGlobalLock(uint32_t attempts) {
  if (!WaitForGlobalLockEnable()) return 0;
  FacsMapping facs_mapping;
  if (!MapFacs(&facs_mapping)) return 0;
  volatile uint32_t* lock = LockWord(facs_mapping);

  bool taken = false;
  uint32_t seen = *lock;
  for (uint32_t attempt = 0; attempts == 0 || attempt < attempts; ++attempt) {
    // Owned: queue as waiter (Pending) so that the owner signals its release.
    const uint32_t wanted = (seen & kGlobalLockOwned) ? (kGlobalLockOwned | kGlobalLockPending)
                                                      : kGlobalLockOwned;
    const uint32_t found = __sync_val_compare_and_swap(lock, seen, wanted);
    const bool exchanged = found == seen;
    seen = found;
    if (exchanged && (found & kGlobalLockOwned) == 0) {
      taken = true;
      break;
    }
    Sleep(1);
  }
  // The release gives the lock back through this mapping.
  if (taken && g_held.pointer == nullptr)
    g_held = facs_mapping;
  else
    UnmapPhysical(facs_mapping.handle, facs_mapping.pointer);
  return taken ? 1 : 0;
}

void ReleaseGlobalLock() {
  // The acquire's mapping; a release without one maps the FACS itself.
  FacsMapping facs_mapping = g_held;
  g_held = FacsMapping{};
  if (facs_mapping.pointer == nullptr && !MapFacs(&facs_mapping)) return;
  volatile uint32_t* lock = LockWord(facs_mapping);
  uint32_t before = *lock;
  for (;;) {
    const uint32_t found =
        __sync_val_compare_and_swap(lock, before, before & ~(kGlobalLockOwned | kGlobalLockPending));
    if (found == before) break;
    before = found;
  }
  // Port 0 would be the DMA controller: without a known event block there is no signal.
  const uint16_t port = GetPmEventPort();
  if ((before & kGlobalLockPending) != 0 && port != 0) {
    SetPortBits(uint16_t(port + kPm1EnableLow), kGblBit);
    WritePortByte(uint16_t(port + kPm1StatusLow), kGblBit);  // write 1 to clear: GBL_STS alone
    SetPortBits(uint16_t(port + kBiosRelease), kBiosReleaseBit);
  }
  UnmapPhysical(facs_mapping.handle, facs_mapping.pointer);
}
