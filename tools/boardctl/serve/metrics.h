// Every sensor in Prometheus' text format, under the names node_exporter's hwmon collector
// gives such sensors, so that dashboards made for a Linux machine read the board as one:
//   node_hwmon_temp_celsius, node_hwmon_fan_rpm, node_hwmon_in_volts   the reading
//   node_hwmon_*_min_*, node_hwmon_*_max_*                              its limits
//   node_hwmon_*_alarm                                                  1 outside them
//   node_hwmon_sensor_label                                            the item's name
// each with the labels chip (the board's monitor chip) and sensor (temp1, fan1, in0, ... in
// the order `sensors` lists them). A sensor that gave no answer has no reading, its alarm
// flags stay. The board's own: boardkit_board_time_seconds, boardkit_sensor_read_ok.
#pragma once

#include <string>

#include "sensor_readings.h"

namespace boardctl::serve {

inline constexpr const char* kMetricsChip = "boardkit_super_io";

std::string MetricsText(const SensorSnapshot& snapshot);

}  // namespace boardctl::serve
