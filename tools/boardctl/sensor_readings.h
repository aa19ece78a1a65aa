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

// Which limit a reading crossed.
enum class Alarm { kNone, kLow, kHigh };

struct SensorReading {
  const ItemInfo* info = nullptr;
  int32_t status = kStatusInvalid;
  std::optional<int64_t> value;  // on the reading's own scale; nullopt when the read failed
  int64_t low = 0;
  int64_t high = 0;
  Alarm alarm = Alarm::kNone;  // below low, or above high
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

// "low", "high", or nullptr for no alarm.
const char* AlarmName(Alarm alarm);

// A number on a reading's own scale (450 tenths of a degree) in the unit it is shown in, as
// JSON: 45.0 (°C, one decimal), 1140 (RPM, a whole number), 1.199 (V, three decimals).
Json ReadingInUnitJson(const ItemInfo& info, int64_t reading);

// One line per reading, in the manner of lm-sensors: name, value, (low, high), ALARM (low) or
// ALARM (high); then the watchdog.
std::vector<std::string> SnapshotLines(const SensorSnapshot& snapshot);

// A reading's line in its parts, so that a narrow terminal can leave the limits out
// (watch_screen.h); SnapshotLines joins them.
struct ReadingLine {
  std::string head;    // "CPU:                  45.0 °C"
  std::string limits;  // "  (low = 35.0 °C, high = 105.0 °C)"
  std::string tail;    // "  ALARM (high)", "  status -1 INVALID (no answer)", or ""
};
std::vector<ReadingLine> ReadingLines(const SensorSnapshot& snapshot);
// "Watchdog:         stopped", aligned with the readings; "" when the board has none.
std::string WatchdogLine(const SensorSnapshot& snapshot);

// The JSON of one reading of every sensor, as `--json sensors` prints it and the web view
// serves it: {time_ms, readings: [{id, id_hex, name, kind, value, unit, raw, low, high,
// alarm, alarm_limit, status}], alarm, watchdog}. Every value and limit is in the unit the
// text shows (°C, RPM, V); `raw` is the item's own value (tenths of °C, RPM, mV).
Json SnapshotJson(const SensorSnapshot& snapshot);
Json ReadingJson(const SensorReading& r);
Json WatchdogJson(const WatchdogView& w);

}  // namespace boardctl
