// boardctl sensors: every sensor item of the board, one line per reading in the manner of
// lm-sensors' `sensors`: name, value in its unit (°C with one decimal, RPM, V with three
// decimals) and the range from its descriptor. An item that gave no answer (status -1: the
// firmware kept the lock) or any other status than OK shows as N/A with its status.
//
// --json: an array of {id, name, kind, value, unit, low, high, status} with the item's own
// numbers (tenths of °C, RPM, mV); value is null when the read failed.
// --watch [SECONDS]: reads again every SECONDS (default 2) and lets as much virtual time pass
// in between, so patterns and fan speeds move; on a terminal the lines are rewritten in
// place. Ctrl-C stops it and the board is saved as after any command.
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <thread>

#include "command.h"
#include "errors.h"
#include "item_text.h"
#include "checked_number.h"
#include "platform/vboard/board.h"
#include "session.h"

namespace boardctl {

namespace {

constexpr uint32_t kSensorGroup = 0x06;

struct SensorKind {
  uint32_t type;
  const char* kind;
  const char* json_unit;  // the item's own unit
  const char* unit;       // what a person reads
  double scale;           // item value to `unit`
  int decimals;
};

constexpr SensorKind kKinds[] = {
    {0x03, "temperature", "0.1 °C", "°C", 0.1, 1},
    {0x04, "fan", "RPM", "RPM", 1, 0},
    {0x02, "voltage", "mV", "V", 0.001, 3},
};

const SensorKind* KindOf(uint32_t id) {
  if ((id >> 24) != kSensorGroup) return nullptr;
  for (const SensorKind& k : kKinds)
    if (ItemType(id) == k.type) return &k;
  return nullptr;
}

struct WatchOptions {
  std::optional<double> watch;  // seconds between reads
  std::optional<uint32_t> count;
};

struct Reading {
  const ItemInfo* info;
  const SensorKind* kind;
  ItemStatus answer;
};

std::vector<Reading> ReadAll(Session& s) {
  PluginHost& host = s.host();
  std::vector<Reading> readings;
  for (size_t i = 0; i < host.items().size(); ++i) {
    const ItemInfo& info = host.items()[i].descriptor;
    if (const SensorKind* kind = KindOf(info.id)) readings.push_back({&info, kind, host.Get(i, ItemStatus{})});
  }
  return readings;
}

std::string Number(double v, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return text;
}

std::string InUnit(const SensorKind& k, uint32_t value) {
  const double v = k.type == 0x03 ? double(int32_t(value)) : double(value);
  return Number(v * k.scale, k.decimals) + " " + k.unit;
}

std::vector<std::string> Lines(const std::vector<Reading>& readings) {
  size_t width = 0;
  for (const Reading& r : readings) width = std::max(width, std::string(r.info->name ? r.info->name : "").size());
  std::vector<std::string> lines;
  for (const Reading& r : readings) {
    std::string name = std::string(r.info->name ? r.info->name : FormatId(r.info->id)) + ":";
    name.resize(width + 2, ' ');
    const bool ok = StatusIsOk(r.answer.status);
    const std::string value = ok ? InUnit(*r.kind, r.answer.value) : "N/A";
    std::string line = name + (value.size() < 12 ? std::string(12 - value.size(), ' ') : "") + value;
    line += "  (low = " + InUnit(*r.kind, r.info->low_limit) + ", high = " + InUnit(*r.kind, r.info->high_limit) + ")";
    if (!ok) line += "  status " + std::to_string(r.answer.status) + " " + StatusName(r.answer.status);
    lines.push_back(line);
  }
  return lines;
}

Json ReadingsJson(const std::vector<Reading>& readings) {
  Json all = Json::array();
  for (const Reading& r : readings) {
    Json j;
    j["id"] = FormatId(r.info->id);
    j["name"] = r.info->name ? Json(r.info->name) : Json(nullptr);
    j["kind"] = r.kind->kind;
    const bool ok = StatusIsOk(r.answer.status);
    const bool is_signed = r.kind->type == 0x03;
    j["value"] = !ok ? Json(nullptr) : is_signed ? Json(int32_t(r.answer.value)) : Json(r.answer.value);
    j["unit"] = r.kind->json_unit;
    j["low"] = is_signed ? Json(int32_t(r.info->low_limit)) : Json(r.info->low_limit);
    j["high"] = is_signed ? Json(int32_t(r.info->high_limit)) : Json(r.info->high_limit);
    j["status"] = r.answer.status;
    all.push_back(j);
  }
  return all;
}

int ExitFor(const std::vector<Reading>& readings) {
  for (const Reading& r : readings)
    if (!StatusIsOk(r.answer.status)) return kExitItemStatus;
  return kExitOk;
}

volatile std::sig_atomic_t g_stop = 0;

void OnInterrupt(int) { g_stop = 1; }

int RunSensors(Session& s, const WatchOptions& o) {
  if (!o.watch) {
    const std::vector<Reading> readings = ReadAll(s);
    if (s.json()) {
      s.Emit(ReadingsJson(readings));
    } else {
      for (const std::string& line : Lines(readings)) s.out() << line << '\n';
    }
    return ExitFor(readings);
  }
  if (*o.watch < 0) throw UsageError("--watch takes the seconds between reads, 0 or more");
  const bool in_place = !s.json() && isatty(STDOUT_FILENO);
  g_stop = 0;
  auto previous = std::signal(SIGINT, OnInterrupt);
  int exit_code = kExitOk;
  size_t shown = 0;
  for (uint32_t n = 0; !g_stop && (!o.count || n < *o.count); ++n) {
    if (n > 0) {
      const auto wait = std::chrono::milliseconds(int64_t(*o.watch * 1000));
      for (auto until = std::chrono::steady_clock::now() + wait; !g_stop && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (g_stop) break;
      s.board().clock().sleep(uint32_t(*o.watch * 1000));
    }
    const std::vector<Reading> readings = ReadAll(s);
    exit_code = std::max(exit_code, ExitFor(readings));
    if (s.json()) {
      s.Emit(ReadingsJson(readings));
      continue;
    }
    const std::vector<std::string> lines = Lines(readings);
    if (in_place && shown) s.out() << "\x1b[" << shown << "A";
    s.out() << "virtual time " << s.board().clock().now() << " ms" << (in_place ? "\x1b[K" : "") << '\n';
    for (const std::string& line : lines) s.out() << line << (in_place ? "\x1b[K" : "") << '\n';
    if (!in_place) s.out() << '\n';
    s.out().flush();
    shown = lines.size() + 1;
  }
  std::signal(SIGINT, previous);
  return exit_code;
}

}  // namespace

void AddSensorsCommand(CLI::App& parent, Selection& selection) {
  auto o = std::make_shared<WatchOptions>();
  CLI::App* sub = parent.add_subcommand("sensors", "Read every sensor item: temperatures, fan speeds, voltages");
  sub->add_option("--watch", o->watch,
                  "Read again every SECONDS (default 2), letting as much virtual time pass; Ctrl-C stops")
      ->expected(0, 1)
      ->check(tools_common::SecondsOption(86400))
      ->default_str("2")
      ->type_name("[SECONDS]");
  sub->add_option("--count", o->count, "With --watch: stop after N reads")->type_name("N");
  Choose(sub, selection, [o](Session& s) { return RunSensors(s, *o); });
}

}  // namespace boardctl
