// The two load-line calibration items (llc_item.h): the regulator controller's level code
// for the core and graphics rails.
#include "llc_item.h"

#include "../../fwaccess/debug_format.h"
#include "../../fwaccess/global_lock.h"
#include "../hardware/smbus.h"
#include "../hardware/smbus_devices.h"
#include "igd_detect.h"

namespace {

constexpr uint8_t kRegulator = kSmbusRegulator;
constexpr uint32_t kLockAttempts = 3000;
constexpr uint32_t kLevels = 7;
constexpr uint8_t kCodeMask = 0x07;

// Level 0 gives code 7 and level 6 gives code 1, so code 0 belongs to no level.
constexpr uint8_t CodeOfLevel(uint32_t level) { return uint8_t(kLevels - level); }

const SetupVariableBinding& Settings() { return BindingOf(SetupVariable::kOcmrSettings); }

}  // namespace

C_LLC_ITEM::C_LLC_ITEM(const ITEM_INFO& info, const Args& args)
    : C_SETUP_VARIABLE_ITEM(info, Settings().name, &Settings().guid, args.field.size, args.field.offset),
      register_(args.reg),
      OneBased(args.one_based) {
  ITEM_STATUS record = {};
  // The qualified call reads the settings field; a plain GetItem here would run this class's own
  // version and go to the regulator.
  C_VARIABLE_ITEM::GetItem(&record);
  CachedLevel = record.value;
  // A stored 3 becomes index 2, while a stored 0 stays 0 instead of wrapping.
  if (OneBased != 0 && CachedLevel != 0) --CachedLevel;
  if (IgdPresent == 0) {
    DebugLog("IGD_OR_OGD = %d ", IgdPresent);
    if (args.graphics) info_.flags |= ITEM_FLAG_INTERNAL;
  }
}

void C_LLC_ITEM::GetItem(ITEM_STATUS* status) {
  status->value = CachedLevel;
  if (!AcquireGlobalLock(kLockAttempts)) return;
  const uint8_t code = SmbusReadByte(kRegulator, register_) & kCodeMask;
  for (uint32_t level = 0; level < kLevels; ++level)
    if (CodeOfLevel(level) == code) {
      status->value = level;
      break;
    }
  ReleaseGlobalLock();
  status->status = ITEM_STATUS_OK;
}

void C_LLC_ITEM::SetItem(ITEM_STATUS* status) {
  // Refused before the lock is taken, since a level above 7 would wrap in CodeOfLevel.
  if (status->value >= kLevels) {
    status->status = ITEM_STATUS_FAILED;
    return;
  }
  if (!AcquireGlobalLock(kLockAttempts)) return;
  // Without the register's upper bits there is nothing to write back; a write the
  // controller did not carry out left the regulator at its old level.
  uint8_t current;
  bool done = SmbusReadByteChecked(kRegulator, register_, &current) == 0;
  if (!done)
    DebugLog("C_LLC_ITEM::SetItem SMBus read of register 0x%x failed, nothing written", register_);
  const uint8_t code = uint8_t((current & ~kCodeMask) | CodeOfLevel(status->value));
  if (done && SmbusWriteByte(kRegulator, register_, code) != 0) {
    DebugLog("C_LLC_ITEM::SetItem SMBus write of register 0x%x failed", register_);
    done = false;
  }
  // Held across both the read and the write, and reached whether or not they succeeded.
  ReleaseGlobalLock();
  status->status = done ? ITEM_STATUS_OK : ITEM_STATUS_FAILED;
}
