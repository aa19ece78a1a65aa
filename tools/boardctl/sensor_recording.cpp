/*
 * Writes sensor snapshots as lines of a CSV or JSON recording, reads such a recording back, and
 * keeps the minimum, maximum and average of each sensor. SensorRecorder::take drives the writing:
 * it hands a snapshot to AppendRecording when there is a file, then adds it to the statistics, in
 * that order. AppendRecording parses the first line of an existing file and goes on only if its
 * format and columns match the snapshot. The "name [unit]" column names tie the parts together, so
 * writer, parser and statistics must agree on that form.
 */
#include "sensor_recording.h"

#include <cerrno>
#include <cstring>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "errors.h"
#include "item_units.h"
#include "tools/common/output_file.h"

namespace boardctl {

namespace {

// Only a field holding a comma, quote or line break is wrapped, with its inner quotes doubled: a"b
// becomes "a""b". Fields turns the doubled quotes back into one.
std::string Quoted(const std::string& field) {
  if (field.find_first_of(",\"\n") == std::string::npos) return field;
  std::string out = "\"";
  for (char c : field) out += c == '"' ? "\"\"" : std::string(1, c);
  return out + "\"";
}

// One CSV line into its fields (quotes as CSV writes them).
std::vector<std::string> Fields(const std::string& line) {
  // Starting with one empty field makes the count one more than the commas outside quotes, so
  // "5,,7" gives three fields and a trailing comma gives an empty last one.
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      // The doubled quote has to be tested before the single one, which would otherwise end the
      // quoted part too early.
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        fields.back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        fields.back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.emplace_back();
    } else if (c != '\r') {
      // A carriage return outside quotes is dropped, so files with CRLF line ends parse alike.
      fields.back() += c;
    }
  }
  return fields;
}

std::string Number(double v, int decimals) {
  char text[48];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return text;
}

int DecimalsOf(const SensorReading& r) { return UnitOf(*r.info).decimals; }

// Names are in reading order and not yet quoted, which lets AppendRecording compare them directly
// with parsed ones.
std::vector<std::string> Columns(const SensorSnapshot& snapshot) {
  std::vector<std::string> columns;
  for (const SensorReading& r : snapshot.readings) columns.push_back(ColumnName(r));
  return columns;
}

[[noreturn]] void Bad(const std::string& file, size_t line, const std::string& why) {
  throw UsageError(file + ":" + std::to_string(line) + ": " + why);
}

// The whole text must be one finite number: "12x" is refused because stod stops after two
// characters, and "nan" and "inf" by the isfinite test. What stod throws becomes nullopt too, so
// callers handle one kind of failure.
std::optional<double> ParseNumber(const std::string& text) {
  if (text.empty()) return std::nullopt;
  size_t used = 0;
  try {
    const double v = std::stod(text, &used);
    if (used == text.size() && std::isfinite(v)) return v;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

}  // namespace

std::string ColumnName(const SensorReading& reading) {
  const ItemInfo& info = *reading.info;
  return std::string(info.name ? info.name : FormatId(info.id)) + " [" + UnitOf(info).symbol + "]";
}

std::optional<double> ValueInUnit(const SensorReading& reading) {
  if (!reading.value) return std::nullopt;
  return double(*reading.value) * std::pow(10.0, UnitOf(*reading.info).shift);
}

// The last " [" is taken, so a name may hold brackets itself: "A [x] [V]" gives "A [x]" and "V". A
// column without a closing unit is returned whole, with an empty unit.
ColumnParts SplitColumn(const std::string& column) {
  const size_t open = column.rfind(" [");
  if (open == std::string::npos || column.back() != ']') return {column, ""};
  return {column.substr(0, open), column.substr(open + 2, column.size() - open - 3)};
}

std::string CsvHeader(const SensorSnapshot& snapshot) {
  std::string line = "time_ms";
  for (const std::string& c : Columns(snapshot)) line += "," + Quoted(c);
  return line + "\n";
}

// A failed read leaves its field empty but keeps the comma, so each row has as many fields as the
// header; ParseRecording reads the gap as nullopt.
std::string CsvRow(const SensorSnapshot& snapshot) {
  std::string line = std::to_string(snapshot.time_ms);
  for (const SensorReading& r : snapshot.readings) {
    const std::optional<double> v = ValueInUnit(r);
    line += "," + (v ? Number(*v, DecimalsOf(r)) : std::string());
  }
  return line + "\n";
}

std::string JsonLine(const SensorSnapshot& snapshot) {
  Json j = Json::object();
  j["time_ms"] = snapshot.time_ms;
  for (const SensorReading& r : snapshot.readings) {
    // The same numbers as the CSV and `--json sensors`.
    j[ColumnName(r)] = r.value ? ReadingInUnitJson(*r.info, *r.value) : Json(nullptr);
  }
  return j.dump() + "\n";
}

Recording ParseRecording(const std::string& text, const std::string& file) {
  Recording rec;
  std::istringstream in(text);
  std::string line;
  size_t n = 0;
  // The first character settles the format for the whole text.
  const bool json = !text.empty() && text[0] == '{';
  while (std::getline(in, line)) {
    ++n;
    // Blank lines are skipped after being counted, so error messages still give the file's own
    // line numbers.
    if (line.empty() || line == "\r") continue;
    std::vector<std::optional<double>> row;
    uint64_t time = 0;
    if (json) {
      // Parsing without exceptions lets a broken line be reported through Bad with its file and
      // line number.
      Json j = Json::parse(line, nullptr, false);
      if (j.is_discarded() || !j.is_object() || !j.contains("time_ms") || !j["time_ms"].is_number_unsigned())
        Bad(file, n, "not a reading (a JSON object with \"time_ms\")");
      // The first reading fixes the columns. Later lines must have all of them, in whatever order,
      // and additional keys are ignored.
      if (rec.columns.empty())
        for (auto it = j.begin(); it != j.end(); ++it)
          if (it.key() != "time_ms") rec.columns.push_back(it.key());
      time = j["time_ms"].get<uint64_t>();
      for (const std::string& c : rec.columns) {
        if (!j.contains(c)) Bad(file, n, "no \"" + c + "\" as the first reading has");
        // A value that is not a number, such as the null JsonLine writes for a failed read,
        // becomes a gap.
        row.push_back(j[c].is_number() ? std::optional<double>(j[c].get<double>()) : std::nullopt);
      }
    } else {
      std::vector<std::string> fields = Fields(line);
      if (rec.columns.empty() && rec.time_ms.empty()) {
        if (fields.empty() || fields[0] != "time_ms") Bad(file, n, "a recording starts with the header \"time_ms,...\"");
        rec.columns.assign(fields.begin() + 1, fields.end());
        continue;
      }
      if (fields.size() != rec.columns.size() + 1)
        Bad(file, n, std::to_string(fields.size()) + " fields, the header has " + std::to_string(rec.columns.size() + 1));
      const std::optional<double> t = ParseNumber(fields[0]);
      if (!t || *t < 0 || *t != std::floor(*t)) Bad(file, n, "time_ms \"" + fields[0] + "\" is not a whole number");
      time = uint64_t(*t);
      for (size_t i = 1; i < fields.size(); ++i) {
        const std::optional<double> v = ParseNumber(fields[i]);
        // An empty field is a missing value; other text that does not parse is an error.
        if (!v && !fields[i].empty()) Bad(file, n, "\"" + fields[i] + "\" is not a number");
        row.push_back(v);
      }
    }
    // Equal times are accepted, only a step backwards is refused, so time_ms stays sorted.
    if (!rec.time_ms.empty() && time < rec.time_ms.back()) Bad(file, n, "time_ms goes back");
    rec.time_ms.push_back(time);
    rec.values.push_back(std::move(row));
  }
  // A CSV header without rows passes, which AppendRecording relies on when it parses just the
  // first line.
  if (rec.columns.empty()) throw UsageError(file + ": no recording in it (empty, or no header)");
  return rec;
}

void SensorStats::add(const SensorSnapshot& snapshot) {
  // Counts snapshots and not values, so one whose reads failed counts too.
  ++readings_;
  for (const SensorReading& r : snapshot.readings) {
    const std::optional<double> v = ValueInUnit(r);
    const std::string name = r.info->name ? r.info->name : FormatId(r.info->id);
    Column* c = const_cast<Column*>(find(name));
    if (!c) {
      // The column is made even when the read failed, so that lines() can report "no value read"
      // for it.
      columns_.push_back({name, UnitOf(*r.info).symbol, DecimalsOf(r)});
      c = &columns_.back();
    }
    if (!v) continue;
    // The first value sets both ends, so the initial min and max are never compared: 45.0 and then
    // 44.5 give min 44.5 and max 45.0.
    c->min = c->count ? std::min(c->min, *v) : *v;
    c->max = c->count ? std::max(c->max, *v) : *v;
    c->sum += *v;
    ++c->count;
  }
}

const SensorStats::Column* SensorStats::find(const std::string& name) const {
  for (const Column& c : columns_)
    if (c.name == name) return &c;
  return nullptr;
}

std::string SensorStats::columns_for(const SensorReading& reading, bool units) const {
  const Column* c = find(reading.info->name ? reading.info->name : FormatId(reading.info->id));
  // Returning here also keeps the average below from dividing by zero.
  if (!c || c->count == 0) return "  [min N/A, max N/A, avg N/A]";
  auto q = [&](double v) { return Number(v, c->decimals) + (units ? " " + c->unit : std::string()); };
  return "  [min " + q(c->min) + ", max " + q(c->max) + ", avg " + q(c->sum / double(c->count)) + "]";
}

std::vector<std::string> SensorStats::lines() const {
  std::vector<std::string> out;
  for (const Column& c : columns_) {
    if (c.count == 0) {
      out.push_back(c.name + ": no value read");
      continue;
    }
    auto q = [&](double v) { return Number(v, c.decimals) + " " + c.unit; };
    out.push_back(c.name + ": min " + q(c.min) + ", max " + q(c.max) + ", avg " + q(c.sum / double(c.count)));
  }
  return out;
}

Json SensorStats::json() const {
  Json j = Json::object();
  for (const Column& c : columns_) {
    // The same form as ColumnName, so these keys match those of the recorded lines.
    const std::string key = c.name + " [" + c.unit + "]";
    if (c.count == 0) {
      j[key] = {{"min", nullptr}, {"max", nullptr}, {"avg", nullptr}};
      continue;
    }
    // As the readings are given: a whole number where the unit shows no decimals (RPM).
    auto shown = [&](double v) {
      return c.decimals == 0 ? Json(int64_t(std::llround(v))) : Json(std::stod(Number(v, c.decimals)));
    };
    // The average gets one decimal more than the values: 1140 and 1141 RPM give 1140.5.
    j[key] = {{"min", shown(c.min)},
              {"max", shown(c.max)},
              {"avg", std::stod(Number(c.sum / double(c.count), c.decimals + 1))}};
  }
  return j;
}

void AppendRecording(const std::string& file, const SensorSnapshot& snapshot, bool json, bool replace) {
  if (replace) {
    tools_common::WriteOutput(file, json ? JsonLine(snapshot) : CsvHeader(snapshot) + CsvRow(snapshot), true);
    return;
  }
  std::string held;
  {
    std::ifstream in(file, std::ios::binary);
    // A file that cannot be opened leaves held empty and is treated like an empty one: the
    // recording begins with its header.
    if (in) held.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::string text;
  if (held.empty()) {
    text = json ? JsonLine(snapshot) : CsvHeader(snapshot) + CsvRow(snapshot);
  } else {
    Recording rec;
    try {
      // The first line is enough to know the columns, from the CSV header or from the keys of the
      // first JSON reading.
      rec = ParseRecording(held.substr(0, held.find('\n') + 1), file);
    } catch (const UsageError&) {
      throw UsageError(file + " exists and holds no recording; record into a new file, or give --force to replace it");
    }
    const bool same_kind = (held[0] == '{') == json;
    // Names, units and order must all match, since a CSV row carries only values and would
    // otherwise land under the wrong headings.
    if (!same_kind || rec.columns != Columns(snapshot))
      throw UsageError(file + " holds another recording (" + std::string(held[0] == '{' ? "JSON lines" : "CSV") +
                       " with other columns or of another kind); record into a new file, or give --force to "
                       "replace it");
    // Ends an unfinished last line first, so the new reading does not run on from it.
    if (held.back() != '\n') text = "\n";
    text += json ? JsonLine(snapshot) : CsvRow(snapshot);
  }
  std::ofstream out(file, std::ios::binary | std::ios::app);
  out << text;
  // Flushing before the test brings out write errors that buffering would still hide.
  out.flush();
  if (!out) throw UsageError("cannot write the recording to " + file + ": " + std::strerror(errno));
}

void SensorRecorder::take(const SensorSnapshot& snapshot) {
  // Replacing applies to the first reading only; later ones append to the file it made. The
  // statistics must therefore be updated after the write, as counting first would mean readings()
  // is never 0 here. If the write throws, the reading is not counted.
  if (file_) AppendRecording(*file_, snapshot, json_, replace_ && stats_.readings() == 0);
  stats_.add(snapshot);
}

std::vector<std::string> SensorRecorder::closing_lines() const {
  std::vector<std::string> out;
  // Without a file there is nothing to report, though take still gathers statistics.
  if (!file_) return out;
  out.push_back("recorded " + std::to_string(stats_.readings()) + (stats_.readings() == 1 ? " reading" : " readings") +
                " to " + *file_);
  for (const std::string& line : stats_.lines()) out.push_back("  " + line);
  return out;
}

}  // namespace boardctl
