// Prometheus text of the sensors (metrics.h).
#include "metrics.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

#include "item_units.h"

namespace boardctl::serve {

namespace {

// Turns a snapshot of sensor readings into Prometheus text. Each reading's quantity selects a row
// of a small table, which supplies the metric prefix, first sensor number and unit. Samples are
// gathered into families keyed by metric name and printed only at the end, because the format
// wants all lines of one metric together while the readings arrive sensor by sensor.
struct KindNames {
  Quantity quantity;
  const char* prefix;  // hwmon's sensor type: temp, fan, in
  int first;           // hwmon numbers temperatures and fans from 1, voltages from 0
  const char* unit;    // the suffix of the reading's metric
};

// MetricsText has the row count written out as 3, in its counters and its search, so a new row
// means changing those too.
constexpr KindNames kKinds[] = {
    {Quantity::kTemperature, "temp", 1, "celsius"},
    {Quantity::kFanSpeed, "fan", 1, "rpm"},
    {Quantity::kVoltage, "in", 0, "volts"},
};

// A label value with Prometheus' escapes.
std::string LabelValue(const std::string& text) {
  std::string out;
  for (char c : text) {
    // Backslash and quote get a backslash in front, and a line break becomes the two characters
    // \n, since a raw one would end the sample line.
    if (c == '\\' || c == '"') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out;
}

std::string Number(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.10g", v);
  return text;
}

struct Family {
  std::string help, type;
  std::vector<std::string> samples;
};

}  // namespace

std::string MetricsText(const SensorSnapshot& snapshot) {
  std::map<std::string, Family> families;  // by metric name; printed in name order
  auto add = [&](const std::string& name, const char* type, const std::string& help, const std::string& labels,
                 const std::string& value) {
    Family& f = families[name];
    f.type = type;
    f.help = help;
    f.samples.push_back(name + (labels.empty() ? "" : "{" + labels + "}") + " " + value);
  };
  // Each kind counts on its own, so a temperature, a fan and another temperature become temp1,
  // fan1 and temp2.
  int next[3] = {kKinds[0].first, kKinds[1].first, kKinds[2].first};
  for (const SensorReading& r : snapshot.readings) {
    const ItemUnit unit = UnitOf(*r.info);
    int k = 0;
    while (k < 3 && kKinds[k].quantity != unit.quantity) ++k;
    // A reading of another quantity is left out and uses up no number.
    if (k == 3) continue;
    const KindNames& kind = kKinds[k];
    const std::string sensor = kind.prefix + std::to_string(next[k]++);
    const std::string labels = std::string("chip=\"") + kMetricsChip + "\",sensor=\"" + sensor + "\"";
    // Dividing by this scale applies the shift: with shift -3 the scale is 1000, and 12000 prints
    // as 12.
    const double scale = std::pow(10.0, -unit.shift);  // a value times 10^shift is in `symbol`
    const std::string base = std::string("node_hwmon_") + kind.prefix;
    const char* u = kind.unit;
    add("node_hwmon_sensor_label", "gauge", "Label for given chip and sensor",
        labels + ",label=\"" + LabelValue(r.info->name ? r.info->name : "") + "\"", "1");
    // A sensor without a value still took its number above, so later sensors keep their names when
    // one stops answering.
    if (r.value) add(base + "_" + u, "gauge", std::string("Hardware monitor for ") + kind.prefix + " (input)", labels,
                     Number(double(*r.value) / scale));
    add(base + "_min_" + u, "gauge", std::string("Hardware monitor for ") + kind.prefix + " (min)", labels,
        Number(double(r.low) / scale));
    add(base + "_max_" + u, "gauge", std::string("Hardware monitor for ") + kind.prefix + " (max)", labels,
        Number(double(r.high) / scale));
    add(base + "_alarm", "gauge", std::string("Hardware sensor alarm status (") + kind.prefix + ")", labels,
        r.alarm != Alarm::kNone ? "1" : "0");
    add("boardkit_sensor_read_ok", "gauge", "1 when the sensor's item answered OK", labels, r.value ? "1" : "0");
  }
  // Milliseconds become seconds by floating division, so 2500 prints as 2.5.
  add("boardkit_board_time_seconds", "gauge", "The virtual board's clock", "", Number(double(snapshot.time_ms) / 1000));
  std::string out;
  for (const auto& [name, f] : families) {
    out += "# HELP " + name + " " + f.help + "\n# TYPE " + name + " " + f.type + "\n";
    for (const std::string& s : f.samples) out += s + "\n";
  }
  return out;
}

}  // namespace boardctl::serve
