// The ids of the sensor items the monitoring tests read, from the sensor catalogue.
#pragma once

#include <cstdint>

#include "items/board/sensor_table.h"

inline constexpr uint32_t kCpu = SensorItemId("CPU"), kCpuPackage = SensorItemId("CPU Package"),
                          kMotherBoard = SensorItemId("MotherBoard"), kCpuFan = SensorItemId("CPU Fan"),
                          kChassisFan = SensorItemId("Chassis Fan"), kVcore = SensorItemId("CPU Core Voltage"),
                          k12V = SensorItemId("+12V"), k5V = SensorItemId("+5V"), k3V3 = SensorItemId("+3.3V"),
                          kDram = SensorItemId("DRAM Voltage");
