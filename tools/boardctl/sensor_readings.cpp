// One reading of every sensor item and of the watchdog (sensor_readings.h), as `sensors`
// and what is built on it take it.
#include "sensor_readings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "item_units.h"
#include "session.h"

namespace boardctl {

namespace {

// A board whose watchdog() gives nothing keeps the default view with present false, which
// WatchdogLine answers with an empty string and SnapshotJson leaves out. The counter is copied
// even while the watchdog is stopped; the text and JSON forms hide it then.
WatchdogView ReadWatchdog(const hwax::HostBoard& board) {
  WatchdogView w;
  const std::optional<hwax::WatchdogState> wd = board.watchdog();
  if (!wd) return w;
  w.present = true;
  w.running = wd->running;
  w.unit_ms = wd->unit_ms;
  w.left = wd->counter;
  w.resets = wd->reset_times.size();
  if (!wd->reset_times.empty()) w.last_reset_ms = wd->reset_times.back();
  return w;
}

}  // namespace

SensorSnapshot ReadSensors(Session& s) {
  PluginHost& host = s.host();
  SensorSnapshot snapshot;
  // The clock is read once, before the items, so one time stands for the whole snapshot.
  snapshot.time_ms = s.board().now_ms();
  for (size_t i = 0; i < host.items().size(); ++i) {
    const ItemInfo& info = host.items()[i].descriptor;
    if (!IsReading(info)) continue;
    const ItemStatus answer = host.Get(i, ItemStatus{});
    SensorReading r;
    // The reading points into the host's item list and copies nothing, so a snapshot must not be
    // used after that list changes or goes away.
    r.info = &info;
    r.status = answer.status;
    r.low = ReadingNumber(info, info.low_limit);
    r.high = ReadingNumber(info, info.high_limit);
    // A failed read keeps value empty and alarm at kNone, so it never counts as an alarm; AllRead
    // is what detects it. The comparisons are strict: with a high limit of 1050, a reading of 1050
    // is in order and 1051 gives kHigh.
    if (StatusIsOk(answer.status)) {
      r.value = ReadingNumber(info, answer.value);
      r.alarm = *r.value < r.low ? Alarm::kLow : *r.value > r.high ? Alarm::kHigh : Alarm::kNone;
    }
    snapshot.readings.push_back(r);
  }
  snapshot.watchdog = ReadWatchdog(s.board());
  return snapshot;
}

// Failed reads do not count here, so a false result means little unless AllRead is true as well. A
// snapshot without readings gives false here and true from AllRead.
bool AnyAlarm(const SensorSnapshot& snapshot) {
  return std::any_of(snapshot.readings.begin(), snapshot.readings.end(),
                     [](const SensorReading& r) { return r.alarm != Alarm::kNone; });
}

bool AllRead(const SensorSnapshot& snapshot) {
  return std::all_of(snapshot.readings.begin(), snapshot.readings.end(),
                     [](const SensorReading& r) { return r.value.has_value(); });
}

namespace {

// The width of the name column: the longest name and "Watchdog", with ": ".
size_t NameWidth(const SensorSnapshot& snapshot) {
  // "Watchdog" counts even when the board has none, so the column is at least 10 wide with the two
  // added for ": ".
  size_t width = std::string("Watchdog").size();
  for (const SensorReading& r : snapshot.readings)
    width = std::max(width, std::string(r.info->name ? r.info->name : "").size());
  return width + 2;
}

}  // namespace

std::vector<ReadingLine> ReadingLines(const SensorSnapshot& snapshot) {
  const size_t width = NameWidth(snapshot);
  std::vector<ReadingLine> lines;
  for (const SensorReading& r : snapshot.readings) {
    const ItemInfo& info = *r.info;
    ReadingLine line;
    line.head = std::string(info.name ? info.name : FormatId(info.id)) + ":";
    line.head.resize(width, ' ');
    // The cast brings the value back to 32 bits for ReadingText; a negative number wraps, -50
    // becoming 4294967246.
    const std::string value = r.value ? ReadingText(info, uint32_t(*r.value)) : "N/A";
    // Values are right-aligned in 12 bytes: "N/A" gets nine blanks before it, and a longer text is
    // kept whole.
    line.head += (value.size() < 12 ? std::string(12 - value.size(), ' ') : "") + value;
    line.limits = "  (low = " + ReadingText(info, info.low_limit) + ", high = " + ReadingText(info, info.high_limit) + ")";
    if (r.alarm != Alarm::kNone) line.tail += std::string("  ALARM (") + AlarmName(r.alarm) + ")";
    if (!r.value) line.tail += "  status " + std::to_string(r.status) + " " + StatusName(r.status);
    lines.push_back(line);
  }
  return lines;
}

std::string WatchdogLine(const SensorSnapshot& snapshot) {
  const WatchdogView& w = snapshot.watchdog;
  if (!w.present) return "";
  std::string line = "Watchdog:";
  line.resize(NameWidth(snapshot), ' ');
  const uint64_t left_ms = uint64_t(w.left) * w.unit_ms;
  // Whole seconds are shown as such: 30 units of 1000 ms give "30 s", while 3 units of 500 ms give
  // "1500 ms".
  const std::string left = left_ms % 1000 == 0 ? std::to_string(left_ms / 1000) + " s" : std::to_string(left_ms) + " ms";
  line += w.running ? "running, " + left + " left" : std::string("stopped");
  if (w.last_reset_ms) line += "  (last restart at " + std::to_string(*w.last_reset_ms) + " ms)";
  return line;
}

std::vector<std::string> SnapshotLines(const SensorSnapshot& snapshot) {
  std::vector<std::string> lines;
  for (const ReadingLine& line : ReadingLines(snapshot)) lines.push_back(line.head + line.limits + line.tail);
  // Without this test a board with no watchdog would add an empty line.
  if (snapshot.watchdog.present) lines.push_back(WatchdogLine(snapshot));
  return lines;
}

// Callers test for kNone first, because building a std::string from the null result would be
// undefined behaviour.
const char* AlarmName(Alarm alarm) {
  switch (alarm) {
    case Alarm::kLow: return "low";
    case Alarm::kHigh: return "high";
    case Alarm::kNone: break;
  }
  return nullptr;
}

Json ReadingInUnitJson(const ItemInfo& info, int64_t reading) {
  const ItemUnit unit = UnitOf(info);
  // An unscaled reading stays an integer, so a fan prints 1140 and not 1140.0.
  if (unit.shift == 0) return reading;
  // Through the shown digits, so that 1199 mV is 1.199 and not 1.1990000000000001.
  char text[48];
  std::snprintf(text, sizeof text, "%.*f", unit.decimals, double(reading) * std::pow(10.0, unit.shift));
  return std::stod(text);
}

Json ReadingJson(const SensorReading& r) {
  const ItemInfo& info = *r.info;
  const ItemUnit unit = UnitOf(info);
  Json j;
  PutId(j, info.id);
  j["name"] = info.name ? Json(info.name) : Json(nullptr);
  j["kind"] = unit.kind;
  j["value"] = r.value ? ReadingInUnitJson(info, *r.value) : Json(nullptr);
  j["unit"] = unit.symbol;
  j["raw"] = r.value ? Json(*r.value) : Json(nullptr);
  j["low"] = ReadingInUnitJson(info, r.low);
  j["high"] = ReadingInUnitJson(info, r.high);
  j["alarm"] = r.alarm != Alarm::kNone;
  j["alarm_limit"] = r.alarm != Alarm::kNone ? Json(AlarmName(r.alarm)) : Json(nullptr);
  j["status"] = r.status;
  return j;
}

Json SnapshotJson(const SensorSnapshot& snapshot) {
  Json j;
  j["time_ms"] = snapshot.time_ms;
  // Set as an array up front, so that a snapshot without readings gives [] and not null.
  j["readings"] = Json::array();
  for (const SensorReading& r : snapshot.readings) j["readings"].push_back(ReadingJson(r));
  j["alarm"] = AnyAlarm(snapshot);
  if (snapshot.watchdog.present) j["watchdog"] = WatchdogJson(snapshot.watchdog);
  return j;
}

Json WatchdogJson(const WatchdogView& w) {
  Json j;
  j["running"] = w.running;
  // Counted in units and not in milliseconds; a reader multiplies it by unit_ms.
  j["left"] = w.running ? Json(w.left) : Json(nullptr);
  j["unit_ms"] = w.unit_ms;
  j["resets"] = w.resets;
  j["last_reset_ms"] = w.last_reset_ms ? Json(*w.last_reset_ms) : Json(nullptr);
  return j;
}

}  // namespace boardctl
