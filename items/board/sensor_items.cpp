// Sensor items: one lock hold per reading, conversions from sensor_conversions.h.
#include "sensor_items.h"

#include "../../fwaccess/bios_mailbox.h"
#include "../../fwaccess/global_lock.h"
#include "../framework/setup_variable_item.h"
#include "sensor_table.h"
#include "super_io.h"

namespace {

constexpr uint32_t kLockAttempts = 3000;
constexpr uint32_t kCpuFanId = 0x06040013, kChassisFanId = 0x06040073, kCoreVoltageId = 0x06020011;
// "VelkVFanSetupData" bytes that hold each fan's minimum speed setting.
constexpr uint32_t kCpuFanMinimumOffset = 7, kChassisFanMinimumOffset = 31;
constexpr uint32_t kDefaultFanMinimum = 200;

uint32_t FanMinimumFromSetup(uint32_t id) {
  uint32_t offset;
  if (id == kCpuFanId)
    offset = kCpuFanMinimumOffset;
  else if (id == kChassisFanId)
    offset = kChassisFanMinimumOffset;
  else
    return kDefaultFanMinimum;
  const SetupVariableBinding& fan = BindingOf(SetupVariable::kFanSetup);
  VARIABLE_FIELD field = {};
  field.name = fan.name;
  field.guid = fan.guid;
  field.offset = offset;
  field.size = 1;
  const uint8_t setting = uint8_t(MailboxGetVariable(field));
  return setting == 0 ? 0 : (uint32_t(setting) + 1) * 100;
}

}  // namespace

C_HWM_TEMPERATURE_ITEM::C_HWM_TEMPERATURE_ITEM(const ITEM_INFO& info) : C_ITEM(info) {
  if (const HwmSensorRow* row = FindSensorRow(info.id)) {
    reg_ = row->reg;
    enable_ = row->enable;
  }
}

void C_HWM_TEMPERATURE_ITEM::GetItem(ITEM_STATUS* status) {
  if (!AcquireGlobalLock(kLockAttempts)) return;
  if (enable_ == 1) {
    status->value = TemperatureFromRegister(HwmWindowRead(reg_));
    status->status = ITEM_STATUS_OK;
  }
  ReleaseGlobalLock();
}

C_HWM_FAN_SPEED_ITEM::C_HWM_FAN_SPEED_ITEM(const ITEM_INFO& info) : C_ITEM(info) {
  if (const HwmSensorRow* row = FindSensorRow(info.id)) {
    high_reg_ = row->reg;
    low_reg_ = uint8_t(row->reg + 1);
    enable_ = row->enable;
  }
  info_.minimum = FanMinimumFromSetup(info.id);
}

void C_HWM_FAN_SPEED_ITEM::GetItem(ITEM_STATUS* status) {
  if (!AcquireGlobalLock(kLockAttempts)) return;
  if (enable_ == 1) {
    const uint8_t high = HwmWindowRead(high_reg_);
    const uint8_t low = HwmWindowRead(low_reg_);
    status->value = FanSpeedFromRegisters(high, low);
  } else {
    status->value = 0;
  }
  status->status = ITEM_STATUS_OK;
  ReleaseGlobalLock();
}

C_HWM_VOLTAGE_ITEM::C_HWM_VOLTAGE_ITEM(const ITEM_INFO& info) : C_ITEM(info) {
  if (const HwmSensorRow* row = FindSensorRow(info.id)) {
    reg_ = row->reg;
    enable_ = row->enable;
    divider_ = {uint32_t(row->r1), uint32_t(row->r2), uint32_t(row->voff)};
  }
}

void C_HWM_VOLTAGE_ITEM::GetItem(ITEM_STATUS* status) {
  if (!AcquireGlobalLock(kLockAttempts)) return;
  if (enable_ == 1) {
    uint8_t raw = HwmWindowRead(reg_);
    // The core voltage never reads below one step.
    if (info_.id == kCoreVoltageId && raw == 0) raw = 1;
    status->value = VoltageFromRegister(raw, reg_, divider_);
    status->status = ITEM_STATUS_OK;
  }
  ReleaseGlobalLock();
}
