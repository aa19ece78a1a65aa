// boardctl on the board-monitoring items of the real plug-in: the three groups in --json
// items, sensors (text, JSON, a failed read, the lock around each read in the trace), the
// fan-list forms of get and set, the chassis fan following a fed temperature, the watchdog
// across runs with board advance, a watch on a terminal, and durations.
#include <gtest/gtest.h>

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include "checked_number.h"
#include "platform/vboard/profile_source.h"
#include "run_boardctl.h"

namespace boardctl_test {
namespace {

using nlohmann::json;

// Runs boardctl as a separate process for each step, so whatever one step leaves for the next has
// to live in the board folder. InitWith may be called again in a test: each call starts over from
// the built-in profile, and nothing of the patch before it stays.
class Monitoring : public BoardctlTest {
 protected:
  // `board init` from the built-in profile with `patch` merged in.
  void InitWith(const json& patch) {
    const auto file = WriteFile("profile.json", vboard::DefaultProfileWith(patch).dump(1));
    const RunResult r = Run({"board", "init", "--profile", file.string()});
    // ASSERT_EQ returns from this helper alone. A failed init is recorded as a failure, but the
    // calling test still runs on.
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }
};

// The trace holds one JSON document per line. Empty lines are passed over because json::parse
// throws on empty text.
std::vector<json> TraceEvents(const std::string& text) {
  std::vector<json> events;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) events.push_back(json::parse(line));
  return events;
}

// The ids are collected in the order the command lists them, so one vector comparison shows a
// missing, extra, repeated or misplaced item.
TEST_F(Monitoring, ItemsListsGroups04_06And11CompleteInChainOrder) {
  const RunResult r = Run({"--json", "items"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> ids;
  json cpu_fan, chassis_fan;
  for (const json& item : r.json()) {
    const std::string id = item["id_hex"];
    // rfind with position 0 can match only at the start, so it is a prefix test on the id's
    // highest byte: "0x06040013" passes, while an id with 06 further in does not.
    if (id.rfind("0x04", 0) == 0 || id.rfind("0x06", 0) == 0 || id.rfind("0x11", 0) == 0) ids.push_back(id);
    // These copies stay null if the item is not listed, and the limit checks below then fail
    // instead of comparing stale values.
    if (id == "0x06040013") cpu_fan = item;
    if (id == "0x06040073") chassis_fan = item;
  }
  // This order is not numeric: 0x06040013 stands before 0x06020011. Sorting either side would lose
  // what is being checked.
  const std::vector<std::string> expected = {
      "0x040600A0", "0x04070010", "0x04070070", "0x04060018", "0x04070078", "0x04060022", "0x040D002B",
      "0x0406002C", "0x060600A0", "0x06030012", "0x06030015", "0x06030014", "0x06040013", "0x06040073",
      "0x06020011", "0x06020061", "0x06020062", "0x06020063", "0x06020064", "0x110600A0", "0x11060007"};
  EXPECT_EQ(ids, expected);
  // The built-in board's fan setup bytes are 1: minimum 200; the limits stay.
  EXPECT_EQ(cpu_fan["minimum"], 200);
  // A range from 200 to 7200 in steps of 1 has 7200 - 200 + 1 = 7001 values, both ends counted.
  EXPECT_EQ(cpu_fan["count"], 7001);
  EXPECT_EQ(chassis_fan["high_limit"], 7200);
}

// One run gives both halves of the evidence: its JSON output for values, units and limits, and its
// trace for the port reads and the lock around them.
TEST_F(Monitoring, SensorsReportTheDeclaredValuesEachReadInsideOneLockHold) {
  InitWith({{"super_io",
             {{"sensors", {{"cpu", {{"celsius", 45.0}}}, {"cpu_fan", {{"rpm", 1520}}}, {"12v", {{"volts", 12.096}}}}}}}});
  const auto trace = temp() / "trace.jsonl";
  const RunResult r = Run({"--json", "--trace", trace.string(), "sensors"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::map<std::string, json> by_id;
  // The parsed document needs a name here. Looping straight over r.json()["readings"] would leave
  // a reference into a temporary that is already destroyed.
  const json doc = r.json();
  for (const json& s : doc["readings"]) by_id[s["id_hex"]] = s;
  // Equal ids would fall together in the map, so ten entries mean ten different sensors.
  ASSERT_EQ(by_id.size(), 10u);
  // Every value and limit in the unit the text shows, as JSON numbers; the item's own beside it.
  const struct {
    const char* id;
    const char* unit;
    const char* value;  // as the document spells it
    // raw is the reading as a whole number on the item's own scale: 45.0 °C is 450 (tenths),
    // 12.096 V is 12096 (thousandths) and 1520 RPM is 1520.
    const char* raw;
    const char* low;
  } units[] = {{"0x06030012", "°C", "45.0", "450", "35.0"},
               {"0x06040013", "RPM", "1520", "1520", "200"},
               {"0x06020061", "V", "12.096", "12096", "10.8"}};
  for (const auto& u : units) {
    const json& s = by_id[u.id];
    EXPECT_EQ(s["unit"], u.unit) << u.id;
    // Comparing the dumped text is stricter than comparing numbers: it tells 45.0 from 45 and
    // shows stray digits such as 12.0960001.
    EXPECT_EQ(s["value"].dump(), u.value) << u.id;
    EXPECT_EQ(s["raw"].dump(), u.raw) << u.id;
    EXPECT_EQ(s["low"].dump(), u.low) << u.id;
  }
  const RunResult get = Run({"--json", "get", "+12V"});
  EXPECT_EQ(get.json()["reading"].dump(), "12.096") << "get gives a reading as sensors does";
  EXPECT_EQ(get.json()["unit"], "V");
  for (const auto& [id, s] : by_id) EXPECT_EQ(s["status"], 1) << id;
  // The exact key count makes a new field in a reading fail here until the list below is brought
  // up to date.
  EXPECT_EQ(by_id["0x06030012"].size(), 12u)
      << "id, id_hex, name, kind, value, unit, raw, low, high, alarm, alarm_limit, status";
  EXPECT_EQ(by_id["0x06030012"]["alarm"], false);
  // operator[] on a mutable json adds a missing key as null, so this line alone could not tell a
  // null field from an absent one. The size check above settles that the field exists.
  EXPECT_TRUE(by_id["0x06030012"]["alarm_limit"].is_null());

  // A hold keeps the FACS's first 24 bytes mapped from taking the lock to giving it back.
  int facs_maps = 0, reads = 0, holds_with_reads = 0, last_hold = 0;
  json open_handle;  // the FACS mapping still open, or null
  for (const json& e : TraceEvents(ReadFile(trace))) {
    // A mapping of exactly 24 bytes that succeeded marks the start of a hold. A result of "0x0" is
    // a failed mapping and opens nothing.
    if (e["op"] == "MapPhysToLin" && e["args"]["length"] == 24 && e["result"] != "0x0") {
      ++facs_maps;
      open_handle = e["result"];
    }
    // Only the handle that opened the hold ends it; unmapping other memory in between leaves the
    // hold open.
    if (e["op"] == "UnmapPhysicalMemory" && e["args"]["handle"] == open_handle) open_handle = nullptr;
    if (e["op"] != "GetPortVal") continue;
    const uint32_t port = std::stoul(e["args"]["port"].get<std::string>(), nullptr, 16);
    // Reads outside ports 0xA00 to 0xAFF are left out, so they neither need a hold nor add to the
    // totals.
    if (port < 0xA00 || port > 0xAFF) continue;
    ++reads;
    ASSERT_FALSE(open_handle.is_null()) << "window read outside a hold: " << e.dump();
    // facs_maps serves as the number of the current hold, so a hold is counted at its first read
    // only. For a fan, the first byte sees a new number and counts; the second sees the same
    // number and does not. Holds without a window read add nothing.
    if (facs_maps != last_hold) ++holds_with_reads;
    last_hold = facs_maps;
  }
  // Eight sensors with one byte each and two fans with two bytes each make 8 + 2 * 2 = 12.
  EXPECT_EQ(reads, 12) << "ten sensors, the fans with two bytes each";
  EXPECT_EQ(holds_with_reads, 10) << "one hold per reading";
}

// The expected strings include the padding, the decimals for each unit and the limits, so a change
// to the column layout has to be made here as well.
TEST_F(Monitoring, SensorsTextAndAFailedRead) {
  const RunResult ok = Run({"sensors"});
  ASSERT_EQ(ok.exit_code, 0) << ok.err;
  EXPECT_NE(ok.out.find("CPU:                  45.0 °C  (low = 35.0 °C, high = 105.0 °C)"), std::string::npos) << ok.out;
  EXPECT_NE(ok.out.find("+12V:                 12.096 V  (low = 10.800 V, high = 13.200 V)"), std::string::npos) << ok.out;
  EXPECT_NE(ok.out.find("Chassis Fan:           666 RPM"), std::string::npos) << ok.out;

  // With the firmware holding the global lock for good, no reading can be taken. The run must then
  // exit with 1 and still print each sensor's line.
  InitWith({{"global_lock", {{"firmware_hold", "forever"}}}});
  const RunResult failed = Run({"sensors"});
  EXPECT_EQ(failed.exit_code, 1);
  // A failed reading keeps its limits and shows N/A with the status, so it cannot be mistaken for
  // a measured zero.
  EXPECT_NE(failed.out.find("CPU:                       N/A  (low = 35.0 °C, high = 105.0 °C)  status -1 INVALID"),
            std::string::npos)
      << failed.out;
  const RunResult json_failed = Run({"--json", "sensors"});
  // In JSON the failed value is null while the status carries the reason. The CPU is the first
  // reading.
  EXPECT_TRUE(json_failed.json()["readings"][0]["value"].is_null());
  EXPECT_EQ(json_failed.json()["readings"][0]["status"], -1);
}

// get and sensors show each kind of reading the same way: on the reading's own scale.
TEST_F(Monitoring, GetAndSensorsAgreeAndAlarmsMarkReadingsOutsideTheirLimits) {
  // 110 °C is over the CPU's high limit of 105. The motherboard's 40 °C lies inside 35 to 90,
  // which the built-in 34 °C would not.
  InitWith({{"super_io", {{"sensors", {{"cpu", {{"celsius", 110.0}}}, {"motherboard", {{"celsius", 40.0}}}}}}}});
  const RunResult sensors = Run({"sensors"});
  EXPECT_EQ(sensors.exit_code, 0) << "an alarm alone does not fail without --fail-on-alarm";
  const struct {
    const char* item;
    // The chassis fan's 855 RPM goes with the 40 °C motherboard. Together with 666 RPM at 34 °C
    // and 1485 RPM at 60 °C elsewhere in these tests it lies on one line of 31.5 RPM per degree.
    const char* shown;
  } kinds[] = {{"CPU", "110.0 °C"}, {"Chassis Fan", "855 RPM"}, {"+12V", "12.096 V"}};
  for (const auto& k : kinds) {
    const RunResult get = Run({"get", k.item});
    EXPECT_NE(get.out.find(std::string(") = ") + k.shown + ", status 1 OK"), std::string::npos) << get.out;
    EXPECT_NE(sensors.out.find(std::string(k.item) + ":"), std::string::npos);
    EXPECT_NE(sensors.out.find(k.shown), std::string::npos) << sensors.out;
  }
  // The closing newline is part of the match: here nothing may follow the alarm mark, and in the
  // motherboard's line below no mark may follow the limits.
  EXPECT_NE(sensors.out.find("CPU:                 110.0 °C  (low = 35.0 °C, high = 105.0 °C)  ALARM (high)\n"),
            std::string::npos)
      << sensors.out;
  EXPECT_NE(sensors.out.find("MotherBoard:          40.0 °C  (low = 35.0 °C, high = 90.0 °C)\n"), std::string::npos);
  EXPECT_NE(sensors.out.find("Watchdog:         stopped\n"), std::string::npos) << sensors.out;

  // The alarm changes the exit code and nothing else: the document must still be complete and
  // readable.
  const RunResult failing = Run({"--json", "sensors", "--fail-on-alarm"});
  EXPECT_EQ(failing.exit_code, 1);
  const json doc = failing.json();
  EXPECT_EQ(doc["alarm"], true);
  EXPECT_EQ(doc["readings"][0]["alarm"], true);
  EXPECT_EQ(doc["readings"][0]["alarm_limit"], "high");
  EXPECT_EQ(doc["readings"][1]["alarm"], false);
  // Initialising again puts the CPU back to its built-in temperature, so no reading is outside its
  // limits and the same flag now gives 0.
  InitWith({{"super_io", {{"sensors", {{"motherboard", {{"celsius", 40.0}}}}}}}});
  EXPECT_EQ(Run({"sensors", "--fail-on-alarm"}).exit_code, 0);
  // The built-in board's motherboard sits at 34 °C, under its low limit.
  InitWith(json::object());
  EXPECT_NE(Run({"sensors"}).out.find("(low = 35.0 °C, high = 90.0 °C)  ALARM (low)\n"), std::string::npos);
  EXPECT_EQ(Run({"--json", "sensors"}).json()["readings"][2]["alarm_limit"], "low");
}

// A watch only reads: it shares the board and saves the clock alone at the end; it says when
// the watchdog restarted the board between two readings.
TEST_F(Monitoring, WatchSavesTheClockAndSaysWhenTheWatchdogRestartedTheBoard) {
  // The count of 3 runs out between the second reading, at 2 s, and the third, at 4 s, so the
  // watch below has to notice the restart itself.
  ASSERT_EQ(Run({"set", "Watch Dog Timer", "3"}).exit_code, 0);
  const uint64_t before = Run({"board", "show", "--state"}).json()["clock_state"]["now_ms"];
  // A single read with no interval lets no board time pass between readings, so the watchdog is
  // still seen running before the longer watch starts.
  const RunResult r = Run({"--json", "sensors", "--watch", "0", "--count", "1"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.json()["watchdog"]["running"], true);

  const RunResult watch = Run({"sensors", "--watch", "2", "--count", "3", "--no-wait"});
  ASSERT_EQ(watch.exit_code, 0) << watch.err;
  EXPECT_NE(watch.out.find("the watchdog restarted the board at "), std::string::npos) << watch.out;
  EXPECT_NE(watch.out.find("Watchdog:         stopped  (last restart at "), std::string::npos) << watch.out;
  const json state = Run({"board", "show", "--state"}).json();
  // Three readings 2 s apart have two gaps, 4000 ms in all. The comparison is not exact because
  // the runs take some board time of their own.
  EXPECT_GE(state["clock_state"]["now_ms"].get<uint64_t>(), before + 4000) << "the watch's clock was saved";
}

TEST_F(Monitoring, WatchReadsAgainAsVirtualTimePasses) {
  const RunResult r = Run({"sensors", "--watch", "0", "--count", "2"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> stamps;
  // Each frame opens with its time, so the number of these lines is the number of readings
  // printed.
  for (const std::string& line : r.out_lines())
    if (line.rfind("virtual time ", 0) == 0) stamps.push_back(line);
  ASSERT_EQ(stamps.size(), 2u) << r.out;
  EXPECT_EQ(stamps[0], stamps[1]) << "--watch 0 lets no time pass";
}

// The columns a terminal gives a UTF-8 line.
size_t Columns(const std::string& line) {
  // UTF-8 continuation bytes have the form 10xxxxxx and take no column of their own, so all other
  // bytes are counted. "45.0 °C" is 8 bytes and 7 columns. This holds for text whose characters
  // are one column wide.
  return size_t(std::count_if(line.begin(), line.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Runs boardctl on a pseudo-terminal `columns` wide (COLUMNS unset); everything it wrote.
std::string RunOnTerminal(std::vector<std::string> args, unsigned short columns, const std::string& board) {
  args.insert(args.begin(), BOARDCTL_PATH);
  // argv points into the strings of args, so it is built after the insert, which may move them,
  // and args must stay unchanged until the exec. execv needs the null pointer at the end.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  winsize size{};
  size.ws_row = 24;
  size.ws_col = columns;
  int terminal = -1;
  // The child gets the pseudo-terminal as its standard input, output and error, so boardctl finds
  // a real terminal of the given width. The parent reads the other end through `terminal`.
  const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, &size);
  // The environment is changed in the child alone, so later tests are not affected. If execv
  // fails, _exit leaves without running the parent's exit handlers or flushing its copied buffers,
  // and 127 fails the status check below.
  if (pid == 0) {
    ::unsetenv("COLUMNS");
    ::setenv("BOARDKIT_BOARD", board.c_str(), 1);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  std::string out;
  char buffer[4096];
  // The output is drained before waitpid. A child with more to write than the terminal buffers
  // would otherwise block while the parent waits for it to end.
  for (ssize_t n; (n = ::read(terminal, buffer, sizeof buffer)) > 0;) out.append(buffer, size_t(n));  // EIO at the end
  ::close(terminal);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // WEXITSTATUS has a meaning only after a normal exit, so WIFEXITED is asked first. A child
  // killed by a signal fails here too.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  return out;
}

// On an 80-column terminal a watch keeps every line inside 80 columns (value, alarm and
// statistics kept), and each redraw moves up by exactly the rows the frame before printed.
TEST_F(Monitoring, AWatchFitsTheTerminalAndRedrawsOverItsOwnRows) {
  const std::string out =
      RunOnTerminal({"--board", board_dir().string(), "sensors", "--watch", "1", "--count", "3", "--no-wait"}, 80,
                    (temp() / "default-board").string());
  // frame_rows[i] counts the lines of frame i, and moves[i] is the cursor move printed after it.
  // Both grow together, starting from one open frame and no move.
  std::vector<size_t> frame_rows(1, 0), moves;
  std::string row;
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '\x1b') {  // CSI: digits, then the final letter
      // Skips the escape character and the bracket. For ESC [ 1 2 A the digits start at i + 2 and
      // `end` stops on the A, so the substring below is "12".
      size_t end = i + 2;
      while (end < out.size() && std::isdigit(static_cast<unsigned char>(out[end]))) ++end;
      // A is the cursor-up sequence and begins a redraw. Other sequences are stepped over without
      // adding to the row's width.
      if (out[end] == 'A') {
        moves.push_back(std::stoul(out.substr(i + 2, end - i - 2)));
        frame_rows.push_back(0);
      }
      // Leaves i on the final letter; the loop's own increment then moves past it.
      i = end;
    } else if (out[i] == '\n') {
      EXPECT_LE(Columns(row), 80u) << row;
      if (row.rfind("MotherBoard:", 0) == 0) {
        // The statistics follow the alarm directly and carry no unit: this is the short form,
        // which gives up the limits to fit the width.
        EXPECT_NE(row.find("ALARM (low)  [min 34.0"), std::string::npos) << row;
      }
      ++frame_rows.back();
      row.clear();
    } else if (out[i] != '\r') {
      // Carriage returns are dropped because the terminal turns each newline into a carriage
      // return and a newline.
      row += out[i];
    }
  }
  // Three frames need two moves. Stopping here on another count keeps the indexing below in range.
  ASSERT_EQ(moves.size(), 2u) << out;
  EXPECT_EQ(moves[0], frame_rows[0]);
  EXPECT_EQ(moves[1], frame_rows[1]);
  EXPECT_EQ(frame_rows[0], 12u) << "the time, ten readings, the watchdog";
}

// COLUMNS sets the width as a terminal would, also into a pipe; without it a pipe keeps the
// full lines.
TEST_F(Monitoring, ColumnsSetsTheWidthOfAWatch) {
  ::setenv("COLUMNS", "80", 1);
  // The child inherits COLUMNS from this process. It is unset again before the first assertion, so
  // a failure cannot leave it behind for later tests.
  const RunResult narrow = Run({"sensors", "--watch", "1", "--count", "2", "--no-wait"});
  ::unsetenv("COLUMNS");
  ASSERT_EQ(narrow.exit_code, 0) << narrow.err;
  for (const std::string& line : narrow.out_lines()) EXPECT_LE(Columns(line), 80u) << line;
  // The short form drops the limits and the units in the statistics; the full line below is wider
  // than 80 columns.
  EXPECT_NE(narrow.out.find("CPU:                  45.0 °C  [min 45.0, max 45.0, avg 45.0]\n"), std::string::npos)
      << narrow.out;
  const RunResult full = Run({"sensors", "--watch", "1", "--count", "2", "--no-wait"});
  EXPECT_NE(full.out.find("CPU:                  45.0 °C  (low = 35.0 °C, high = 105.0 °C)  [min 45.0 °C, max 45.0 °C, avg 45.0 °C]\n"),
            std::string::npos)
      << full.out;
}

// One duration form for --watch and board advance: a number with an optional unit, seconds
// when it has none; what is refused says why, before anything is read.
TEST_F(Monitoring, WatchAndAdvanceTakeOneDurationForm) {
  // The advances are measured against this clock value, so it does not matter what the board's
  // clock showed before.
  const uint64_t start = Run({"board", "show", "--state"}).json()["clock_state"]["now_ms"];
  for (const char* d : {"1.5s", "2", "250ms", "0.5m", "1h"}) EXPECT_EQ(Run({"board", "advance", d}).exit_code, 0) << d;
  const uint64_t advanced = Run({"board", "show", "--state"}).json()["clock_state"]["now_ms"];
  // "2" counts as 2 s, so the five durations add up to 3633750 ms. The upper bound below leaves
  // less than a second for the runs themselves, which a misread unit would exceed.
  EXPECT_GE(advanced - start, 1500u + 2000 + 250 + 30000 + 3600000);
  EXPECT_LT(advanced - start, 1500u + 2000 + 250 + 30000 + 3600000 + 1000) << "only the runs' own time besides";

  const RunResult watch = Run({"--json", "sensors", "--watch", "1.5s", "--count", "2", "--no-wait"});
  ASSERT_EQ(watch.exit_code, 0) << watch.err;
  std::vector<uint64_t> times;
  // Under --json a watch prints one whole document per line, so each line is parsed by itself.
  for (const std::string& line : watch.out_lines()) times.push_back(json::parse(line)["time_ms"]);
  ASSERT_EQ(times.size(), 2u);
  // The gap is exactly the interval: time spent on the reading itself must not be added to it.
  EXPECT_EQ(times[1] - times[0], 1500u);

  const struct {
    std::vector<std::string> args;
    const char* says;
  } refused[] = {
      {{"board", "advance", "1000000000000ms"}, "DURATION \"1000000000000ms\" is too long; at most 4294967295 ms (49 days"},
      {{"board", "advance", "soon"}, "is not a duration; write a number with ms, s, m or h"},
      {{"board", "advance", "0.0001s"}, "finer than a millisecond"},
      {{"sensors", "--watch", "2x", "--count", "1"}, "\"2x\" is not a duration"},
      {{"sensors", "--watch", "-1", "--count", "1"}, "is not a duration"},
      {{"sensors", "--watch", "25h", "--count", "1"}, "is too long; at most 86400000 ms (1 day)"},
  };
  // The limits differ by command: advance takes up to 2^32 - 1 ms, while a watch interval ends at
  // one day, so 25h (90000000 ms) is refused. 0.0001s is a tenth of a millisecond and is refused
  // rather than rounded.
  for (const auto& r : refused) {
    const RunResult run = Run(r.args);
    // Exit code 2 stands for a wrong command line, apart from the 1 of a failed reading or an
    // alarm.
    EXPECT_EQ(run.exit_code, 2) << r.args.back();
    EXPECT_NE(run.err.find(r.says), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "") << "refused before any read";
  }
}

// --count and --no-wait belong to --watch, and a watch reads at least once: each is a usage
// error alone, under --json one error document.
TEST_F(Monitoring, WatchOptionsWithoutAWatchAreUsageErrors) {
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"sensors", "--count", "2"}, "--count requires --watch"},
      {{"sensors", "--no-wait"}, "--no-wait requires --watch"},
      {{"sensors", "--force"}, "--force requires --record"},
      {{"sensors", "--watch", "1", "--count", "0"}, "--count: a number of reads from 1 to 999999999, not \"0\""},
  };
  for (const auto& c : cases) {
    // The cases are const, so a copy is taken to put --json in front of the command for the second
    // run.
    std::vector<std::string> args = c.args;
    const RunResult text = Run(args);
    EXPECT_EQ(text.exit_code, 2) << text.out;
    EXPECT_NE(text.err.find(c.says), std::string::npos) << text.err;
    args.insert(args.begin(), "--json");
    const RunResult doc = Run(args);
    EXPECT_EQ(doc.exit_code, 2);
    // The error document names the command even though its options were refused, and carries the
    // same message as the text form.
    EXPECT_EQ(doc.json()["command"], "sensors") << doc.out;
    EXPECT_NE(doc.json()["error"].get<std::string>().find(c.says), std::string::npos) << doc.out;
  }
}

// The whole text must be one decimal number: spaces, a leading plus, hex, inf and nan are refused.
// The range includes its ends, as "1e1" with a maximum of 10 shows.
TEST(NumberText, PlainDecimalsInRangeOnly) {
  struct Case {
    const char* text;
    double min, max;
    // Empty means the text is refused. It compares unequal to every number, so a refusal cannot
    // pass for a parsed 0.
    std::optional<double> value;
  };
  const Case cases[] = {
      {"2", 0, 10, 2},          {"0.25", 0, 10, 0.25},  {"1e1", 0, 10, 10},      {".5", 0, 1, 0.5},
      {"5.", 0, 10, 5},         {"-1", -5, 5, -1},      {"-1", 0, 5, {}},        {"11", 0, 10, {}},
      {"1e400", 0, 1e9, {}},    {"inf", 0, 1e9, {}},    {"nan", 0, 1e9, {}},     {"0x1p3", 0, 1e9, {}},
      {" 1", 0, 9, {}},         {"1 ", 0, 9, {}},       {"", 0, 9, {}},          {"1e", 0, 9, {}},
      {"+1", 0, 9, {}},         {".", 0, 9, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(tools_common::ParseDecimal(c.text, c.min, c.max), c.value) << c.text;
}

TEST_F(Monitoring, FanListsBySourceNameAndTheChassisFanFollowsAFedTemperature) {
  // Both commands share one run because the list that get reads back lasts only as long as that
  // run. The set line mixes a source name and an id to show that either form is taken.
  const auto script = WriteFile("fans.txt",
                                "set \"V FAN Multi Source Switch\" 1 CPU 0x0406002C\n"
                                "get \"V FAN Multi Source Switch\" --fan 1\n");
  const RunResult r = Run({"script", script.string()});
  ASSERT_EQ(r.exit_code, 0) << r.err << r.out;
  EXPECT_NE(r.out.find("fan 1 follows 0x06030012 \"CPU\", 0x0406002C \"GPU Temperature\", status 1 OK"),
            std::string::npos)
      << r.out;

  // In a run of its own; the chip keeps the fan's sources, the plug-in's list is gone.
  ASSERT_EQ(Run({"set", "SIO Fan Source", "1", "60"}).exit_code, 0);
  const RunResult speed = Run({"--json", "get", "Chassis Fan"});
  EXPECT_EQ(speed.json()["value"], 1485) << "60 °C on the chassis curve: 82.5 % of 1800 RPM";
  // A source without its temperature is an incomplete pair, hence a usage error.
  const RunResult odd = Run({"set", "SIO Fan Source", "1"});
  EXPECT_EQ(odd.exit_code, 2);
  // A fan with no list of its own reports an empty array, not null or an error.
  const RunResult sources = Run({"--json", "get", "V FAN Multi Source Switch", "--fan", "3"});
  EXPECT_EQ(sources.json()["sources"], json::array());
}

// The watchdog is followed across runs: the trace of the set shows what reached the chip, then
// board time is advanced in two steps, one ending before the count runs out and one after.
TEST_F(Monitoring, WatchdogStartedInOneRunResetsTheBoardOnceItsTimeHasPassed) {
  const auto trace = temp() / "trace.jsonl";
  ASSERT_EQ(Run({"--trace", trace.string(), "set", "Watch Dog Timer", "10"}).exit_code, 0);
  std::vector<std::string> writes;
  for (const json& e : TraceEvents(ReadFile(trace)))
    if (e["op"] == "SetPortVal") writes.push_back(e["args"]["port"].get<std::string>() + "=" + e["args"]["value"].get<std::string>());
  // The ports work as a pair: 0x2E takes a register number and 0x2F its value. Between the opening
  // 0x87 pair and the closing 0xAA, this route sets register 0x07 to 0xD and register 0xF0 to 0x8.
  const std::vector<std::string> route = {"0x2E=0x87", "0x2E=0x87", "0x2E=0x7", "0x2F=0xD", "0x2E=0xF0", "0x2F=0x8", "0x2E=0xAA"};
  // Five sequences: read and write 0xF0, read and write 0x30, write 0xF9 (6, 7, 6, 7, 7 writes).
  ASSERT_GE(writes.size(), 33u);
  // Counted from the end, so earlier writes in the run do not matter. The last three sequences
  // take 6 + 7 + 7 = 20 writes, and the seven before them are the write to 0xF0.
  EXPECT_EQ(std::vector<std::string>(writes.end() - 27, writes.end() - 20), route);
  // Each writing sequence ends with its value and then 0xAA. The last one takes 7 writes, so the
  // value of the one before it is at 7 + 2 = 9 from the end.
  EXPECT_EQ(writes[writes.size() - 9], "0x2F=0x10") << "logical device 8 register 0x30 gains bit 4";
  EXPECT_EQ(writes[writes.size() - 2], "0x2F=0xA") << "the counter";

  // The count started during that run, at most where its clock stopped.
  const uint64_t set_run_end = Run({"board", "show", "--state"}).json()["clock_state"]["now_ms"];
  ASSERT_EQ(Run({"board", "advance", "9s"}).exit_code, 0);
  json watchdog = Run({"board", "show", "--state"}).json()["super_io"]["watchdog"];
  EXPECT_EQ(watchdog["resets_at_ms"], json::array());
  // After 9 of the 10 seconds one count is left, and no restart may be recorded yet.
  EXPECT_EQ(watchdog["state"].get<std::string>().rfind("running, 1 left", 0), 0u) << watchdog;
  const RunResult advanced = Run({"board", "advance", "2s"});
  EXPECT_NE(advanced.out.find("the watchdog ran out at"), std::string::npos) << advanced.out;
  const json state = Run({"board", "show", "--state"}).json();
  // Exactly one restart: the watchdog does not start again by itself. The assertion also guards
  // the index on the next line.
  ASSERT_EQ(state["super_io"]["watchdog"]["resets_at_ms"].size(), 1u) << state;
  const uint64_t reset_at = state["super_io"]["watchdog"]["resets_at_ms"][0];
  // The restart came after the 9 s step, which still found the watchdog running. Since the count
  // began no later than the end of the set run, it cannot come after set_run_end + 10000.
  EXPECT_GT(reset_at, set_run_end + 9000);
  EXPECT_LE(reset_at, set_run_end + 10000);
  EXPECT_EQ(state["super_io"]["watchdog"]["state"], "stopped");
  EXPECT_GE(state["clock_state"]["now_ms"].get<uint64_t>(), set_run_end + 11000) << "the clock carries on";
  EXPECT_NE(Run({"board", "show"}).out.find("\"resets_at_ms\": [\n"), std::string::npos) << "the text form shows it too";
}

// Two minutes is far past the count of 10, so a watchdog that the 0 had not stopped would leave a
// restart in the list.
TEST_F(Monitoring, WatchdogStoppedFirstResetsNothing) {
  ASSERT_EQ(Run({"set", "Watch Dog Timer", "10"}).exit_code, 0);
  ASSERT_EQ(Run({"set", "Watch Dog Timer", "0"}).exit_code, 0);
  ASSERT_EQ(Run({"board", "advance", "2m"}).exit_code, 0);
  const json watchdog = Run({"board", "show", "--state"}).json()["super_io"]["watchdog"];
  EXPECT_EQ(watchdog["resets_at_ms"], json::array());
  EXPECT_EQ(watchdog["state"], "stopped");
}

}  // namespace
}  // namespace boardctl_test
