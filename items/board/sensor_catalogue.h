// Group 0x06 catalogue: the board's live readings, one row per sensor with its descriptor and
// its hardware-monitor register (and, for a voltage, the divider in front of the input).
// Values and ranges are in tenths of a degree Celsius, RPM and millivolts; the fans' `minimum`
// is replaced at load from their setup bytes, their limits stay.
//
// The catalogue is here rather than in sensor_group.cpp so that the conversion tests read
// the registers from the same rows the items are built from (sensor_table.h).
#pragma once

#include "../framework/item_catalogue.h"
#include "sensor_items.h"

namespace sensor_rows {

constexpr uint32_t kSensor = ITEM_FLAG_ATTR_20;

using Temperature = ItemRow<C_HWM_TEMPERATURE_ITEM>;
using FanSpeed = ItemRow<C_HWM_FAN_SPEED_ITEM>;
using Voltage = ItemRow<C_HWM_VOLTAGE_ITEM>;

inline constexpr Catalogue kSensorCatalogue{
    ItemRow<C_GROUP_ITEM>{.id = GroupItemId(0x06), .flags = ITEM_FLAG_ATTR_40, .default_value = 3},
    Temperature{.id = 0x06030012, .name = "CPU", .flags = kSensor, .default_value = 750,
                .minimum = 350, .step = 1, .count = 701, .low_limit = 350, .high_limit = 1050,
                .args = HwmSensor{.reg = 0x71}},
    Temperature{.id = 0x06030015, .name = "CPU Package", .flags = kSensor, .default_value = 1500,
                .minimum = 350, .step = 1, .count = 1451, .low_limit = 350, .high_limit = 1800,
                .args = HwmSensor{.reg = 0x52}},
    Temperature{.id = 0x06030014, .name = "MotherBoard", .flags = kSensor, .default_value = 600,
                .minimum = 350, .step = 1, .count = 551, .low_limit = 350, .high_limit = 900,
                .args = HwmSensor{.reg = 0x10}},
    FanSpeed{.id = 0x06040013, .name = "CPU Fan", .flags = kSensor, .minimum = 200, .step = 1,
             .count = 7001, .low_limit = 200, .high_limit = 7200,
             .args = HwmSensor{.reg = 0x3C, .fan_minimum_offset = 7}},
    FanSpeed{.id = 0x06040073, .name = "Chassis Fan", .flags = kSensor, .minimum = 200, .step = 1,
             .count = 7001, .low_limit = 200, .high_limit = 7200,
             .args = HwmSensor{.reg = 0x3A, .fan_minimum_offset = 31}},
    // The core voltage never reads below one step.
    Voltage{.id = 0x06020011, .name = "CPU Core Voltage", .flags = kSensor, .step = 1, .count = 1701,
            .high_limit = 1700,
            .args = HwmSensor{.reg = 0x00, .divider = {.r1 = 100, .r2 = 909}, .at_least_one_step = true}},
    Voltage{.id = 0x06020061, .name = "+12V", .flags = kSensor, .minimum = 10800, .step = 1,
            .count = 2401, .low_limit = 10800, .high_limit = 13200,
            .args = HwmSensor{.reg = 0x04, .divider = {.r1 = 11000, .r2 = 1000}}},
    Voltage{.id = 0x06020062, .name = "+5V", .flags = kSensor, .minimum = 4500, .step = 1,
            .count = 1001, .low_limit = 4500, .high_limit = 5500,
            .args = HwmSensor{.reg = 0x01, .divider = {.r1 = 12000, .r2 = 3000}}},
    Voltage{.id = 0x06020063, .name = "+3.3V", .flags = kSensor, .minimum = 2970, .step = 1,
            .count = 661, .low_limit = 2970, .high_limit = 3630, .args = HwmSensor{.reg = 0x03}},
    Voltage{.id = 0x06020064, .name = "DRAM Voltage", .flags = kSensor, .minimum = 1000, .step = 1,
            .count = 1001, .low_limit = 1000, .high_limit = 2000, .args = HwmSensor{.reg = 0x0A}},
};

}  // namespace sensor_rows

using sensor_rows::kSensorCatalogue;
