// The sensor items of group 0x06: temperatures, fan speeds and voltages read from the
// hardware-monitor window while the ACPI global lock is held. Read-only, nothing cached.
// Each sensor's row in the group's catalogue (sensor_catalogue.h) carries its register and
// divider with its descriptor.
#pragma once

#include <cstdint>

#include "../framework/base_items.h"
#include "sensor_conversions.h"

// A register of the hardware-monitor window. It has no default, so a sensor row that leaves
// its register out does not compile.
struct HwmRegister {
  constexpr HwmRegister(uint8_t reg) : value(reg) {}  // implicit: rows write `.reg = 0x71`
  uint8_t value;
};

// What a sensor row gives its item beyond the descriptor.
struct HwmSensor {
  HwmRegister reg;               // fans: the speed's high byte; reg + 1 holds the low byte
  VoltageDivider divider = {};   // voltages: the divider in front of the input (none: 0, 0, 0)
  uint32_t fan_minimum_offset = 0;  // fans: "VelkVFanSetupData" byte of the minimum speed (0: none)
  bool at_least_one_step = false;   // voltages: a reading of 0 counts as one step
  uint8_t enable = 1;
};

class C_HWM_TEMPERATURE_ITEM : public C_ITEM {
 public:
  using Args = HwmSensor;
  C_HWM_TEMPERATURE_ITEM(const ITEM_INFO& info, const Args& sensor);
  void GetItem(ITEM_STATUS* status) override;

 private:
  uint8_t reg_ = 0;
  uint8_t enable_ = 0;
};

// Its constructor sets `minimum` from the fan's setup byte (100 RPM per step, 0 for none).
class C_HWM_FAN_SPEED_ITEM : public C_ITEM {
 public:
  using Args = HwmSensor;
  C_HWM_FAN_SPEED_ITEM(const ITEM_INFO& info, const Args& sensor);
  void GetItem(ITEM_STATUS* status) override;

 private:
  uint8_t low_reg_ = 0;
  uint8_t high_reg_ = 0;
  uint8_t enable_ = 0;
};

class C_HWM_VOLTAGE_ITEM : public C_ITEM {
 public:
  using Args = HwmSensor;
  C_HWM_VOLTAGE_ITEM(const ITEM_INFO& info, const Args& sensor);
  void GetItem(ITEM_STATUS* status) override;

 private:
  uint8_t reg_ = 0;
  uint8_t enable_ = 0;
  bool at_least_one_step_ = false;
  VoltageDivider divider_;
};
