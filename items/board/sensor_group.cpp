// Group 0x06 catalogue: the board's live readings. Values and ranges are in tenths of a
// degree Celsius, RPM and millivolts; the fans' `minimum` is replaced at load from their
// setup bytes, their limits stay.
#include "../framework/groups.h"
#include "sensor_items.h"

namespace {

constexpr uint32_t kSensor = ITEM_FLAG_ATTR_20;

using Temperature = ItemRow<C_HWM_TEMPERATURE_ITEM>;
using FanSpeed = ItemRow<C_HWM_FAN_SPEED_ITEM>;
using Voltage = ItemRow<C_HWM_VOLTAGE_ITEM>;

constexpr Catalogue kSensorCatalogue{
    ItemRow<C_GROUP_ITEM>{.id = GroupItemId(0x06), .flags = ITEM_FLAG_ATTR_40, .default_value = 3},
    Temperature{.id = 0x06030012, .name = "CPU", .flags = kSensor, .default_value = 750,
                .minimum = 350, .step = 1, .count = 701, .low_limit = 350, .high_limit = 1050},
    Temperature{.id = 0x06030015, .name = "CPU Package", .flags = kSensor, .default_value = 1500,
                .minimum = 350, .step = 1, .count = 1451, .low_limit = 350, .high_limit = 1800},
    Temperature{.id = 0x06030014, .name = "MotherBoard", .flags = kSensor, .default_value = 600,
                .minimum = 350, .step = 1, .count = 551, .low_limit = 350, .high_limit = 900},
    FanSpeed{.id = 0x06040013, .name = "CPU Fan", .flags = kSensor, .minimum = 200, .step = 1,
             .count = 7001, .low_limit = 200, .high_limit = 7200},
    FanSpeed{.id = 0x06040073, .name = "Chassis Fan", .flags = kSensor, .minimum = 200, .step = 1,
             .count = 7001, .low_limit = 200, .high_limit = 7200},
    Voltage{.id = 0x06020011, .name = "CPU Core Voltage", .flags = kSensor, .step = 1, .count = 1701,
            .high_limit = 1700},
    Voltage{.id = 0x06020061, .name = "+12V", .flags = kSensor, .minimum = 10800, .step = 1,
            .count = 2401, .low_limit = 10800, .high_limit = 13200},
    Voltage{.id = 0x06020062, .name = "+5V", .flags = kSensor, .minimum = 4500, .step = 1,
            .count = 1001, .low_limit = 4500, .high_limit = 5500},
    Voltage{.id = 0x06020063, .name = "+3.3V", .flags = kSensor, .minimum = 2970, .step = 1,
            .count = 661, .low_limit = 2970, .high_limit = 3630},
    Voltage{.id = 0x06020064, .name = "DRAM Voltage", .flags = kSensor, .minimum = 1000, .step = 1,
            .count = 1001, .low_limit = 1000, .high_limit = 2000},
};

}  // namespace

C_ITEM* SensorSlots[kSensorCatalogue.size()];

ItemInitializer SensorGroupChain() { return ItemChain<kSensorCatalogue, SensorSlots>(); }
