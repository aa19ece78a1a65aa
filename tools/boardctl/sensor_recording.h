// A recording of sensor readings over board time, as `sensors --record FILE` writes it and
// `sensors plot FILE` reads it back, and the minimum, maximum and average of each sensor over
// the readings seen.
//
// CSV: a header "time_ms,CPU [°C],CPU Package [°C],...,CPU Fan [RPM],...,+12V [V]" (the
// board's clock, then one column per sensor named with its unit), then one row per reading,
// each value in its unit with the decimals `sensors` shows (a failed read is left empty).
// Names holding a comma or a quote are quoted as CSV quotes them. JSON lines: one object per
// reading, {"time_ms": N, "CPU [°C]": 45.0, ...} with the same keys (null for a failed read).
// A file that already holds a recording is appended to only when its header (or its first
// line's keys) names the same columns.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sensor_readings.h"

namespace boardctl {

// The column of a reading: "CPU [°C]".
std::string ColumnName(const SensorReading& reading);
// The value in the reading's unit (45.0 for 450 tenths of a degree).
std::optional<double> ValueInUnit(const SensorReading& reading);

std::string CsvHeader(const SensorSnapshot& snapshot);
std::string CsvRow(const SensorSnapshot& snapshot);
std::string JsonLine(const SensorSnapshot& snapshot);

// A recording read back: the sensor columns and their samples.
struct Recording {
  std::vector<std::string> columns;  // "CPU [°C]", without time_ms
  std::vector<uint64_t> time_ms;
  std::vector<std::vector<std::optional<double>>> values;  // [row][column]
};
// Reads a CSV or JSON-lines recording (told apart by its first byte). Throws UsageError
// naming the file and line for anything else.
Recording ParseRecording(const std::string& text, const std::string& file);

// "CPU [°C]" -> name "CPU", unit "°C".
struct ColumnParts {
  std::string name;
  std::string unit;
};
ColumnParts SplitColumn(const std::string& column);

// Minimum, maximum and average of each sensor over the readings added.
class SensorStats {
 public:
  void add(const SensorSnapshot& snapshot);
  size_t readings() const { return readings_; }
  // One line per sensor: "CPU: min 45.0 °C, max 52.0 °C, avg 47.3 °C".
  std::vector<std::string> lines() const;
  // The same for a reading of the last snapshot, appended to its `sensors` line:
  // "  [min 45.0 °C, max 52.0 °C, avg 47.3 °C]", without the units when `units` is off.
  std::string columns_for(const SensorReading& reading, bool units = true) const;
  Json json() const;

 private:
  struct Column {
    std::string name, unit;
    int decimals = 0;
    double min = 0, max = 0, sum = 0;
    size_t count = 0;
  };
  const Column* find(const std::string& name) const;
  std::vector<Column> columns_;
  size_t readings_ = 0;
};

// Appends the reading to FILE (CSV, or JSON lines when `json`), writing the header first
// into a new or empty file. Throws UsageError when FILE cannot be written or holds anything
// but a recording of the same columns and kind. With `replace`, FILE is started afresh with
// this reading whatever it held (written whole, then renamed over it).
void AppendRecording(const std::string& file, const SensorSnapshot& snapshot, bool json, bool replace = false);

// What `sensors` does with each snapshot besides showing it: the statistics, and the
// recording when --record names a file (with `replace` (--force) started afresh at the
// first snapshot, appended to after it).
class SensorRecorder {
 public:
  SensorRecorder(std::optional<std::string> file, bool json, bool replace = false)
      : file_(std::move(file)), json_(json), replace_(replace) {}
  void take(const SensorSnapshot& snapshot);
  const SensorStats& stats() const { return stats_; }
  // After the last reading of a recording: "recorded 5 readings to r.csv" and the statistics.
  std::vector<std::string> closing_lines() const;
  bool recording() const { return file_.has_value(); }

 private:
  std::optional<std::string> file_;
  bool json_;
  bool replace_;
  SensorStats stats_;
};

}  // namespace boardctl
