// One reading of every sensor item and of the watchdog (sensor_readings.h), as `sensors`
// and what is built on it take it.
#include "sensor_readings.h"

#include <algorithm>

#include "item_units.h"
#include "session.h"

namespace boardctl {

namespace {

// Without a watchdog the view keeps its defaults, and present being false makes SnapshotLines
// leave its line out. The last entry of the reset times is taken as the latest.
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

// The host is fetched before the time because its first use loads the plug-in, so the time stamp
// falls after the attach. Each reading points at the host's own descriptor instead of copying it,
// so a snapshot must not be used once the host is gone.
SensorSnapshot ReadSensors(Session& s) {
  PluginHost& host = s.host();
  SensorSnapshot snapshot;
  snapshot.time_ms = s.board().now_ms();
  for (size_t i = 0; i < host.items().size(); ++i) {
    const ItemInfo& info = host.items()[i].descriptor;
    if (!IsReading(info)) continue;
    const ItemStatus answer = host.Get(i, ItemStatus{});
    SensorReading r;
    r.info = &info;
    r.status = answer.status;
    r.low = ReadingNumber(info, info.low_limit);
    r.high = ReadingNumber(info, info.high_limit);
    if (StatusIsOk(answer.status)) {
      r.value = ReadingNumber(info, answer.value);
      // Both limits are inclusive. A failed read has no value and raises no alarm, so AnyAlarm
      // alone does not reveal a sensor that could not be read; AllRead does.
      r.alarm = *r.value < r.low || *r.value > r.high;
    }
    snapshot.readings.push_back(r);
  }
  snapshot.watchdog = ReadWatchdog(s.board());
  return snapshot;
}

bool AnyAlarm(const SensorSnapshot& snapshot) {
  return std::any_of(snapshot.readings.begin(), snapshot.readings.end(), [](const SensorReading& r) { return r.alarm; });
}

// A snapshot without readings counts as all read.
bool AllRead(const SensorSnapshot& snapshot) {
  return std::all_of(snapshot.readings.begin(), snapshot.readings.end(),
                     [](const SensorReading& r) { return r.value.has_value(); });
}

// Lines follow the order of the readings, with the watchdog last; SensorRecorder::lines_with_stats
// relies on line i belonging to reading i.
std::vector<std::string> SnapshotLines(const SensorSnapshot& snapshot) {
  size_t width = 0;
  for (const SensorReading& r : snapshot.readings)
    width = std::max(width, std::string(r.info->name ? r.info->name : "").size());
  width = std::max(width, std::string("Watchdog").size());
  std::vector<std::string> lines;
  for (const SensorReading& r : snapshot.readings) {
    const ItemInfo& info = *r.info;
    std::string name = std::string(info.name ? info.name : FormatId(info.id)) + ":";
    name.resize(width + 2, ' ');
    const std::string value = r.value ? ReadingText(info, uint32_t(*r.value)) : "N/A";
    // The size is tested first because 12 - size is unsigned and would wrap round for a longer
    // value.
    std::string line = name + (value.size() < 12 ? std::string(12 - value.size(), ' ') : "") + value;
    line += "  (low = " + ReadingText(info, info.low_limit) + ", high = " + ReadingText(info, info.high_limit) + ")";
    if (r.alarm) line += "  ALARM";
    if (!r.value) line += "  status " + std::to_string(r.status) + " " + StatusName(r.status);
    lines.push_back(line);
  }
  const WatchdogView& w = snapshot.watchdog;
  if (w.present) {
    std::string name = "Watchdog:";
    name.resize(width + 2, ' ');
    // Whole seconds are shown as such and anything else stays in milliseconds, so nothing is
    // rounded: 90 units of 1000 ms give 90 s, 5 units of 300 ms give 1500 ms.
    const uint64_t left_ms = uint64_t(w.left) * w.unit_ms;
    const std::string left = left_ms % 1000 == 0 ? std::to_string(left_ms / 1000) + " s" : std::to_string(left_ms) + " ms";
    std::string line = name + (w.running ? "running, " + left + " left" : std::string("stopped"));
    if (w.last_reset_ms) line += "  (last restart at " + std::to_string(*w.last_reset_ms) + " ms)";
    lines.push_back(line);
  }
  return lines;
}

// value, low and high are integers on the reading's own scale, which raw_unit names, while
// recordings hold numbers converted by ValueInUnit. After a failed read value is null and status
// tells why.
Json ReadingJson(const SensorReading& r) {
  const ItemUnit unit = UnitOf(*r.info);
  Json j;
  PutId(j, r.info->id);
  j["name"] = r.info->name ? Json(r.info->name) : Json(nullptr);
  j["kind"] = unit.kind;
  j["value"] = r.value ? Json(*r.value) : Json(nullptr);
  j["unit"] = unit.raw_unit;
  j["low"] = r.low;
  j["high"] = r.high;
  j["alarm"] = r.alarm;
  j["status"] = r.status;
  return j;
}

// left is null while the watchdog is stopped. present is not written, so a caller for whom it
// matters has to test it before.
Json WatchdogJson(const WatchdogView& w) {
  Json j;
  j["running"] = w.running;
  j["left"] = w.running ? Json(w.left) : Json(nullptr);
  j["unit_ms"] = w.unit_ms;
  j["resets"] = w.resets;
  j["last_reset_ms"] = w.last_reset_ms ? Json(*w.last_reset_ms) : Json(nullptr);
  return j;
}

}  // namespace boardctl
