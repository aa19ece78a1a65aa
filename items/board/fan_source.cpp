// Fan-source register sequences.
#include "fan_source.h"

#include "../../fwaccess/debug_format.h"
#include "../../fwaccess/global_lock.h"
#include "host_list.h"
#include "super_io.h"

namespace {

// Programs which temperature sources a fan follows. Both entry points take the global lock, clear
// the fan-control gate, change the registers, then set the gate and release the lock, so any exit
// added in between must still reach both releases. One path maps item ids to source codes for a
// single fan; the other walks fan and temperature pairs and switches fans to the software-fed
// reading.
constexpr uint32_t kSelectionLockAttempts = 1000;
constexpr uint32_t kFanSourceLockAttempts = 3000;

uint8_t CodeOrDefault(uint32_t item_id) {
  const uint8_t code = FanSourceCode(item_id);
  // The 0xFF marker must not reach SetSourceRegister, where it would also set bits 7 to 5.
  return code == kNoSourceCode ? kDefaultSourceCode : code;
}

void SetSourceRegister(uint8_t bank, uint8_t reg, uint8_t code) {
  uint8_t old;
  HwmReadRegister(bank, reg, &old);
  // Bits 7 to 5 survive: an old value of 0xE3 with code 0x0B becomes 0xEB.
  HwmWriteRegister(bank, reg, uint8_t((old & ~kSourceCodeMask) | code));
}

void SetMultiSourceBit(uint8_t bank, bool several) {
  uint8_t old;
  HwmReadRegister(bank, kFanMultiSource, &old);
  HwmWriteRegister(bank, kFanMultiSource, several ? uint8_t(old | 0x01) : uint8_t(old & ~0x01));
}

void HoldFanControl() { SioAndNotRegister(kFanControlDevice, kFanControlRegister, kFanControlGate); }
void ReleaseFanControl() { SioOrRegister(kFanControlDevice, kFanControlRegister, kFanControlGate); }

}  // namespace

void VFanMultiSourceSelection(uint32_t Source, uint8_t FanId, uint32_t first, uint32_t second,
                              uint32_t third) {
  DebugLog("VFanMultiSourceSelection, FanId = %x, Source = %x \n", FanId, Source);
  if (!AcquireGlobalLock(kSelectionLockAttempts)) return;
  HoldFanControl();
  const uint8_t bank = FanBank(FanId);
  const bool several = Source == kSeveralSources;
  if (bank != kNoBank) {
    // The bit returns only after all three codes are written. For a single source it stays clear,
    // and the second and third registers keep their old codes.
    SetMultiSourceBit(bank, false);
    SetSourceRegister(bank, kFanSource1, CodeOrDefault(several ? first : Source));
    if (several) {
      SetSourceRegister(bank, kFanSource2, CodeOrDefault(second));
      SetSourceRegister(bank, kFanSource3, third != 0 ? CodeOrDefault(third) : kDefaultSourceCode);
      SetMultiSourceBit(bank, true);
    }
  }
  ReleaseFanControl();
  ReleaseGlobalLock();
}

void C_SIO_FAN_SOURCE_ITEM::SetItem(ITEM_STATUS* status) {
  DebugLog("SW Call SetItem 0x04060022.");
  const uint32_t n = HostListLength(status);
  if (n % 2 != 0) {
    status->status = ITEM_STATUS_OK;
    DebugLog("Error: Wrong input buffer size = %d.", n);
    return;
  }
  if (!AcquireGlobalLock(kFanSourceLockAttempts)) return;
  HoldFanControl();
  for (uint32_t i = 0; i < n; i += 2) {
    const uint8_t fan = uint8_t(status->buffer[i]);
    const uint8_t temperature = uint8_t(status->buffer[i + 1]);
    const uint8_t bank = FanBank(fan);
    DebugLog("Fan %d Bank = 0x%x, Temperature = %d.", fan, bank, temperature);
    if (bank == 2) {
      DebugLog("Warning: Skip Fan %d Bank = 0x%x (CPU Fan).", fan, bank);
      continue;
    }
    if (bank != 1) {
      DebugLog("Error: Wrong Fan %d Bank = 0x%x.", fan, bank);
      // Leaving the loop, not the method, still reaches both releases. With {0, 50, 1, 45, 7, 40},
      // fan 0 is skipped, fan 1 gets 45, and fan 7 ends the walk.
      break;
    }
    // The temperature is written before the fan is switched to it, so the fan does not start on an
    // older value.
    HwmWriteRegister(kSoftwareTempBank, kSoftwareTempRegister, temperature);
    SetMultiSourceBit(bank, false);
    SetSourceRegister(bank, kFanSource1, kSoftwareSourceCode);
  }
  ReleaseFanControl();
  ReleaseGlobalLock();
  status->status = ITEM_STATUS_OK;
}
