// Sensor items: one lock hold per reading, conversions from sensor_conversions.h.
#include "sensor_items.h"

#include "../../fwaccess/bios_mailbox.h"
#include "../../fwaccess/global_lock.h"
#include "../framework/setup_variable_item.h"
#include "super_io.h"

namespace {

// Handed to AcquireGlobalLock by the three GetItem methods, which give up without touching the
// hardware when it answers false.
constexpr uint32_t kLockAttempts = 3000;
constexpr uint32_t kDefaultFanMinimum = 200;

// The minimum speed from the fan's setup byte (100 RPM per step, 0 for none); a fan without
// a setup byte keeps the default.
uint32_t FanMinimumFromSetup(uint32_t offset) {
  if (offset == 0) return kDefaultFanMinimum;
  const SetupVariableBinding& fan = BindingOf(SetupVariable::kFanSetup);
  VARIABLE_FIELD field = {};
  field.name = fan.name;
  field.guid = fan.guid;
  field.offset = offset;
  field.size = 1;
  const uint8_t setting = uint8_t(MailboxGetVariable(field));
  // A setting of 1 gives (1 + 1) * 100 = 200 RPM and 7 gives 800; 0 is singled out because the
  // formula would turn it into 100.
  return setting == 0 ? 0 : (uint32_t(setting) + 1) * 100;
}

}  // namespace

C_HWM_TEMPERATURE_ITEM::C_HWM_TEMPERATURE_ITEM(const ITEM_INFO& info, const Args& sensor)
    : C_ITEM(info), reg_(sensor.reg.value), enable_(sensor.enable) {}

// Without the lock, or with the sensor disabled, the record stays exactly as the caller passed it,
// status included.
void C_HWM_TEMPERATURE_ITEM::GetItem(ITEM_STATUS* status) {
  if (!AcquireGlobalLock(kLockAttempts)) return;
  if (enable_ == 1) {
    status->value = TemperatureFromRegister(HwmWindowRead(reg_));
    status->status = ITEM_STATUS_OK;
  }
  ReleaseGlobalLock();
}

C_HWM_FAN_SPEED_ITEM::C_HWM_FAN_SPEED_ITEM(const ITEM_INFO& info, const Args& sensor)
    : C_ITEM(info), low_reg_(uint8_t(sensor.reg.value + 1)), high_reg_(sensor.reg.value), enable_(sensor.enable) {
  // Replaces the catalogue row's minimum in this item's own descriptor; the row's count and limits
  // are not adjusted to match.
  info_.minimum = FanMinimumFromSetup(sensor.fan_minimum_offset);
}

// A disabled fan answers 0 with ITEM_STATUS_OK, unlike the other two sensor kinds; only a missed
// lock leaves the record untouched.
void C_HWM_FAN_SPEED_ITEM::GetItem(ITEM_STATUS* status) {
  if (!AcquireGlobalLock(kLockAttempts)) return;
  if (enable_ == 1) {
    // Both halves are read under one lock hold. High 0x04 and low 0xB0 give 4 * 256 + 176 = 1200
    // RPM.
    const uint8_t high = HwmWindowRead(high_reg_);
    const uint8_t low = HwmWindowRead(low_reg_);
    status->value = FanSpeedFromRegisters(high, low);
  } else {
    status->value = 0;
  }
  status->status = ITEM_STATUS_OK;
  ReleaseGlobalLock();
}

C_HWM_VOLTAGE_ITEM::C_HWM_VOLTAGE_ITEM(const ITEM_INFO& info, const Args& sensor)
    : C_ITEM(info),
      reg_(sensor.reg.value),
      enable_(sensor.enable),
      at_least_one_step_(sensor.at_least_one_step),
      divider_(sensor.divider) {}

void C_HWM_VOLTAGE_ITEM::GetItem(ITEM_STATUS* status) {
  if (!AcquireGlobalLock(kLockAttempts)) return;
  if (enable_ == 1) {
    uint8_t raw = HwmWindowRead(reg_);
    // Raised before the conversion, so the divider still applies: for register 0 with 100 and 909,
    // one 8 mV step scales to 8072 / 909 = 8, remainder 800, which rounds up to 9 mV.
    if (at_least_one_step_ && raw == 0) raw = 1;
    status->value = VoltageFromRegister(raw, reg_, divider_);
    status->status = ITEM_STATUS_OK;
  }
  ReleaseGlobalLock();
}
