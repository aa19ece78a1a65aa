// One reading of every sensor item, as `sensors` shows it and as anything built on it (a
// recording, a plot, a watch) takes it: per reading the board's time, the value on the
// reading's own scale with its unit, low and high from the descriptor, and whether the value
// lies outside them (an alarm). The watchdog's state is read with the sensors, from the board.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "item_records.h"
#include "item_text.h"

namespace boardctl {

class Session;

struct SensorReading {
  const ItemInfo* info = nullptr;
  int32_t status = kStatusInvalid;
  std::optional<int64_t> value;  // on the reading's own scale; nullopt when the read failed
  int64_t low = 0;
  int64_t high = 0;
  bool alarm = false;  // a value outside low..high
};

struct WatchdogView {
  bool present = false;  // the board has a Super I/O chip
  bool running = false;
  uint64_t unit_ms = 0;
  uint32_t left = 0;  // units left when running
  size_t resets = 0;  // restarts it caused so far
  std::optional<uint64_t> last_reset_ms;
};

struct SensorSnapshot {
  uint64_t time_ms = 0;  // the board's virtual clock when the sensors were read
  std::vector<SensorReading> readings;
  WatchdogView watchdog;
};

// Reads every sensor item once (group 0x06's temperatures, fans and voltages).
SensorSnapshot ReadSensors(Session& s);

bool AnyAlarm(const SensorSnapshot& snapshot);
bool AllRead(const SensorSnapshot& snapshot);

// One line per reading, in the manner of lm-sensors: name, value, (low, high), ALARM; then the
// watchdog.
std::vector<std::string> SnapshotLines(const SensorSnapshot& snapshot);
Json ReadingJson(const SensorReading& r);
Json WatchdogJson(const WatchdogView& w);

}  // namespace boardctl
