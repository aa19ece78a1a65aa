// boardctl sensors: every sensor item of the board, one line per reading in the manner of
// lm-sensors' `sensors`: name, value in its unit (°C with one decimal, RPM, V with three
// decimals), the range from its descriptor and ALARM (low) or ALARM (high) when the value
// lies outside it; then the watchdog. An item that gave no answer (status -1: the firmware
// kept the lock) or any other status than OK shows as N/A with its status.
// sensor_readings.h reads and formats.
//
// --json: the snapshot's one document (SnapshotJson), every value in the unit the text
// shows, the item's own number beside it as `raw`.
// --fail-on-alarm: exit 1 when a reading is in alarm.
// --watch [DURATION]: reads again every DURATION (default 2 s; duration.h) and lets as much
// virtual time pass in between, so patterns and fan speeds move; on a terminal the lines are
// rewritten in place, fitted to its width (watch_screen.h). It only reads, so it shares the
// board with other runs; the clock's new position is saved at the end, under the exclusive
// lock for that moment only. Ctrl-C stops it. Each reading under --watch shows its sensor's
// minimum, maximum and average so far. --count and --no-wait belong to it.
// --record FILE: appends each reading to FILE (CSV, JSON lines with --json; --force starts it
// afresh) and ends with the statistics (sensor_recording.h); `sensors plot` draws such a
// file (cmd_sensors_plot.cpp).
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <optional>
#include <ostream>
#include <thread>

#include "command.h"
#include "duration.h"
#include "errors.h"
#include "sensor_readings.h"
#include "sensor_recording.h"
#include "session.h"
#include "watch_screen.h"

namespace boardctl {

namespace {

struct SensorsOptions {
  std::optional<std::string> watch;  // the time between reads, a duration (duration.h)
  std::optional<uint32_t> count;
  bool fail_on_alarm = false;
  bool no_wait = false;  // let the virtual time pass without waiting as long on the wall clock
  std::optional<std::string> record;
  bool force = false;  // --record may replace what FILE holds
};

constexpr uint64_t kMaxWatchMs = 86400000;  // one day between reads

int ExitFor(const SensorSnapshot& snapshot, const SensorsOptions& o) {
  if (!AllRead(snapshot)) return kExitItemStatus;
  if (o.fail_on_alarm && AnyAlarm(snapshot)) return kExitItemStatus;
  return kExitOk;
}

volatile std::sig_atomic_t g_stop = 0;

void OnInterrupt(int) { g_stop = 1; }

int RunOnce(Session& s, const SensorsOptions& o) {
  SensorRecorder recorder(o.record, s.json(), o.force);
  const SensorSnapshot snapshot = ReadSensors(s);
  recorder.take(snapshot);
  if (s.json()) {
    s.Emit(SnapshotJson(snapshot));
  } else {
    for (const std::string& line : SnapshotLines(snapshot)) s.out() << line << '\n';
    for (const std::string& line : recorder.closing_lines()) s.out() << line << '\n';
  }
  return ExitFor(snapshot, o);
}

int RunWatch(Session& s, const SensorsOptions& o) {
  const uint64_t every_ms = *tools_common::ParseDuration(*o.watch, kMaxWatchMs).ms;  // checked by the option
  const bool in_place = !s.json() && isatty(STDOUT_FILENO);
  std::optional<size_t> width;
  if (!s.json()) width = OutputColumns(STDOUT_FILENO);
  if (in_place && !width) width = 80;  // a terminal that does not say its width
  SensorRecorder recorder(o.record, s.json(), o.force);
  g_stop = 0;
  auto previous = std::signal(SIGINT, OnInterrupt);
  int exit_code = kExitOk;
  size_t shown = 0;  // the rows the last frame took on the terminal
  std::optional<size_t> resets_before;
  for (uint32_t n = 0; !g_stop && (!o.count || n < *o.count); ++n) {
    if (n > 0 && !o.no_wait) {
      const auto wait = std::chrono::milliseconds(every_ms);
      for (auto until = std::chrono::steady_clock::now() + wait; !g_stop && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (g_stop) break;
    }
    if (n > 0) s.board().advance(uint32_t(every_ms));
    const SensorSnapshot snapshot = ReadSensors(s);
    recorder.take(snapshot);
    exit_code = std::max(exit_code, ExitFor(snapshot, o));
    // A watchdog that ran out while time passed restarted the board between the two reads.
    const bool restarted = resets_before && snapshot.watchdog.resets > *resets_before;
    resets_before = snapshot.watchdog.resets;
    if (s.json()) {
      Json j = SnapshotJson(snapshot);
      j["restarted_at_ms"] = restarted ? Json(*snapshot.watchdog.last_reset_ms) : Json(nullptr);
      j["stats"] = recorder.stats().json();
      s.Emit(j);
      continue;
    }
    std::vector<std::string> lines = WatchLines(snapshot, recorder.stats(), width,
                                                restarted ? snapshot.watchdog.last_reset_ms : std::nullopt);
    lines.insert(lines.begin(), "virtual time " + std::to_string(snapshot.time_ms) + " ms");
    // Back to the first row of the last frame; each row is cleared before it is written
    // (clearing after a line of the full width would erase its last character), and what the
    // last frame had below this one is cleared at the end.
    if (in_place && shown) s.out() << "\x1b[" << shown << "A\r";
    for (const std::string& line : lines) s.out() << (in_place ? "\x1b[K" : "") << line << '\n';
    if (in_place) s.out() << "\x1b[J";
    if (!in_place) s.out() << '\n';
    s.out().flush();
    shown = 0;
    for (const std::string& line : lines)
      shown += width ? std::max<size_t>(1, (TextColumns(line) + *width - 1) / *width) : 1;
  }
  std::signal(SIGINT, previous);
  if (!s.json())
    for (const std::string& line : recorder.closing_lines()) s.out() << line << '\n';
  s.SaveClock();
  return exit_code;
}

int RunSensors(Session& s, const SensorsOptions& o) {
  s.will_not_save();
  return o.watch ? RunWatch(s, o) : RunOnce(s, o);
}

}  // namespace

void AddSensorsCommand(CLI::App& parent, Selection& selection) {
  auto o = std::make_shared<SensorsOptions>();
  CLI::App* sub = parent.add_subcommand("sensors", "Read every sensor item: temperatures, fan speeds, voltages");
  FreshEachParse(sub, o);
  CLI::Option* watch =
      sub->add_option("--watch", o->watch,
                      "Read again every DURATION (default 2s; a number with ms, s, m or h, seconds when none), "
                      "letting as much virtual time pass; Ctrl-C stops")
          ->expected(0, 1)
          ->check(tools_common::DurationOption(kMaxWatchMs))
          ->default_str("2")
          ->type_name("[DURATION]");
  sub->add_option("--count", o->count, "With --watch: stop after N reads (1 or more)")
      ->type_name("N")
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            return text.find_first_not_of("0123456789") == std::string::npos && text.size() <= 9 && std::stoul(text) > 0
                       ? std::string()
                       : "a number of reads from 1 to 999999999, not \"" + text + "\"";
          },
          ""))
      ->needs(watch);
  sub->add_flag("--no-wait", o->no_wait,
                "With --watch: read again at once; the virtual time still passes (a fast run of a long watch)")
      ->needs(watch);
  sub->add_flag("--fail-on-alarm", o->fail_on_alarm, "Exit 1 when a reading lies outside its low and high");
  CLI::Option* record =
      sub->add_option("--record", o->record,
                      "Append each reading to FILE: CSV (time_ms, then one column per sensor), JSON lines with --json")
          ->type_name("FILE");
  sub->add_flag("--force", o->force, "With --record: start FILE afresh, replacing what it holds")->needs(record);
  AddSensorsPlotCommand(*sub, selection);
  Choose(sub, selection, [o](Session& s) { return RunSensors(s, *o); });
}

}  // namespace boardctl
