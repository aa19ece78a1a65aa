// The sensor items of group 0x06: temperatures, fan speeds and voltages read from the
// hardware-monitor window while the ACPI global lock is held. Read-only, nothing cached.
#pragma once

#include <cstdint>

#include "../framework/base_items.h"
#include "sensor_conversions.h"

class C_HWM_TEMPERATURE_ITEM : public C_ITEM {
 public:
  explicit C_HWM_TEMPERATURE_ITEM(const ITEM_INFO& info);
  void GetItem(ITEM_STATUS* status) override;

 private:
  uint8_t reg_ = 0;
  uint8_t enable_ = 0;
};

// Its constructor sets `minimum` from the fan's setup byte (100 RPM per step, 0 for none).
class C_HWM_FAN_SPEED_ITEM : public C_ITEM {
 public:
  explicit C_HWM_FAN_SPEED_ITEM(const ITEM_INFO& info);
  void GetItem(ITEM_STATUS* status) override;

 private:
  uint8_t low_reg_ = 0;
  uint8_t high_reg_ = 0;
  uint8_t enable_ = 0;
};

class C_HWM_VOLTAGE_ITEM : public C_ITEM {
 public:
  explicit C_HWM_VOLTAGE_ITEM(const ITEM_INFO& info);
  void GetItem(ITEM_STATUS* status) override;

 private:
  uint8_t reg_ = 0;
  uint8_t enable_ = 0;
  VoltageDivider divider_;
};
