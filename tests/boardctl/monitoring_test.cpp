// boardctl on the board-monitoring items of the real plug-in: the three groups in --json
// items, sensors (text, JSON, a failed read, the lock around each read in the trace), the
// fan-list forms of get and set, the chassis fan following a fed temperature, the watchdog
// across runs with board advance.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "checked_number.h"
#include "platform/vboard/profile_source.h"
#include "run_boardctl.h"

namespace boardctl_test {
namespace {

using nlohmann::json;

class Monitoring : public BoardctlTest {
 protected:
  // `board init` from the built-in profile with `patch` merged in.
  void InitWith(const json& patch) {
    const auto file = WriteFile("profile.json", vboard::DefaultProfileWith(patch).dump(1));
    const RunResult r = Run({"board", "init", "--profile", file.string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }
};

std::vector<json> TraceEvents(const std::string& text) {
  std::vector<json> events;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) events.push_back(json::parse(line));
  return events;
}

TEST_F(Monitoring, ItemsListsGroups04_06And11CompleteInChainOrder) {
  const RunResult r = Run({"--json", "items"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> ids;
  json cpu_fan, chassis_fan;
  for (const json& item : r.json()) {
    const std::string id = item["id_hex"];
    if (id.rfind("0x04", 0) == 0 || id.rfind("0x06", 0) == 0 || id.rfind("0x11", 0) == 0) ids.push_back(id);
    if (id == "0x06040013") cpu_fan = item;
    if (id == "0x06040073") chassis_fan = item;
  }
  const std::vector<std::string> expected = {
      "0x040600A0", "0x04070010", "0x04070070", "0x04060018", "0x04070078", "0x04060022", "0x040D002B",
      "0x0406002C", "0x060600A0", "0x06030012", "0x06030015", "0x06030014", "0x06040013", "0x06040073",
      "0x06020011", "0x06020061", "0x06020062", "0x06020063", "0x06020064", "0x110600A0", "0x11060007"};
  EXPECT_EQ(ids, expected);
  // The built-in board's fan setup bytes are 1: minimum 200; the limits stay.
  EXPECT_EQ(cpu_fan["minimum"], 200);
  EXPECT_EQ(cpu_fan["count"], 7001);
  EXPECT_EQ(chassis_fan["high_limit"], 7200);
}

TEST_F(Monitoring, SensorsReportTheDeclaredValuesEachReadInsideOneLockHold) {
  InitWith({{"super_io",
             {{"sensors", {{"cpu", {{"celsius", 45.0}}}, {"cpu_fan", {{"rpm", 1520}}}, {"12v", {{"volts", 12.096}}}}}}}});
  const auto trace = temp() / "trace.jsonl";
  const RunResult r = Run({"--json", "--trace", trace.string(), "sensors"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::map<std::string, json> by_id;
  const json doc = r.json();
  for (const json& s : doc["readings"]) by_id[s["id_hex"]] = s;
  ASSERT_EQ(by_id.size(), 10u);
  EXPECT_EQ(by_id["0x06030012"]["value"], 450);
  EXPECT_EQ(by_id["0x06040013"]["value"], 1520);
  EXPECT_EQ(by_id["0x06020061"]["value"], 12096);
  EXPECT_EQ(by_id["0x06020061"]["unit"], "mV");
  EXPECT_EQ(by_id["0x06020061"]["low"], 10800);
  for (const auto& [id, s] : by_id) EXPECT_EQ(s["status"], 1) << id;
  EXPECT_EQ(by_id["0x06030012"].size(), 10u) << "id, id_hex, name, kind, value, unit, low, high, alarm, status";
  EXPECT_EQ(by_id["0x06030012"]["alarm"], false);

  // A hold keeps the FACS's first 24 bytes mapped from taking the lock to giving it back.
  int facs_maps = 0, reads = 0, holds_with_reads = 0, last_hold = 0;
  json open_handle;  // the FACS mapping still open, or null
  for (const json& e : TraceEvents(ReadFile(trace))) {
    if (e["op"] == "MapPhysToLin" && e["args"]["length"] == 24 && e["result"] != "0x0") {
      ++facs_maps;
      open_handle = e["result"];
    }
    if (e["op"] == "UnmapPhysicalMemory" && e["args"]["handle"] == open_handle) open_handle = nullptr;
    if (e["op"] != "GetPortVal") continue;
    const uint32_t port = std::stoul(e["args"]["port"].get<std::string>(), nullptr, 16);
    if (port < 0xA00 || port > 0xAFF) continue;
    ++reads;
    ASSERT_FALSE(open_handle.is_null()) << "window read outside a hold: " << e.dump();
    if (facs_maps != last_hold) ++holds_with_reads;
    last_hold = facs_maps;
  }
  EXPECT_EQ(reads, 12) << "ten sensors, the fans with two bytes each";
  EXPECT_EQ(holds_with_reads, 10) << "one hold per reading";
}

TEST_F(Monitoring, SensorsTextAndAFailedRead) {
  const RunResult ok = Run({"sensors"});
  ASSERT_EQ(ok.exit_code, 0) << ok.err;
  EXPECT_NE(ok.out.find("CPU:                  45.0 °C  (low = 35.0 °C, high = 105.0 °C)"), std::string::npos) << ok.out;
  EXPECT_NE(ok.out.find("+12V:                 12.096 V  (low = 10.800 V, high = 13.200 V)"), std::string::npos) << ok.out;
  EXPECT_NE(ok.out.find("Chassis Fan:           666 RPM"), std::string::npos) << ok.out;

  InitWith({{"global_lock", {{"firmware_hold", "forever"}}}});
  const RunResult failed = Run({"sensors"});
  EXPECT_EQ(failed.exit_code, 1);
  EXPECT_NE(failed.out.find("CPU:                       N/A  (low = 35.0 °C, high = 105.0 °C)  status -1 INVALID"),
            std::string::npos)
      << failed.out;
  const RunResult json_failed = Run({"--json", "sensors"});
  EXPECT_TRUE(json_failed.json()["readings"][0]["value"].is_null());
  EXPECT_EQ(json_failed.json()["readings"][0]["status"], -1);
}

// get and sensors show each kind of reading the same way: on the reading's own scale.
TEST_F(Monitoring, GetAndSensorsAgreeAndAlarmsMarkReadingsOutsideTheirLimits) {
  InitWith({{"super_io", {{"sensors", {{"cpu", {{"celsius", 110.0}}}, {"motherboard", {{"celsius", 40.0}}}}}}}});
  const RunResult sensors = Run({"sensors"});
  EXPECT_EQ(sensors.exit_code, 0) << "an alarm alone does not fail without --fail-on-alarm";
  const struct {
    const char* item;
    const char* shown;
  } kinds[] = {{"CPU", "110.0 °C"}, {"Chassis Fan", "855 RPM"}, {"+12V", "12.096 V"}};
  for (const auto& k : kinds) {
    const RunResult get = Run({"get", k.item});
    EXPECT_NE(get.out.find(std::string(") = ") + k.shown + ", status 1 OK"), std::string::npos) << get.out;
    EXPECT_NE(sensors.out.find(std::string(k.item) + ":"), std::string::npos);
    EXPECT_NE(sensors.out.find(k.shown), std::string::npos) << sensors.out;
  }
  EXPECT_NE(sensors.out.find("CPU:                 110.0 °C  (low = 35.0 °C, high = 105.0 °C)  ALARM\n"),
            std::string::npos)
      << sensors.out;
  EXPECT_NE(sensors.out.find("MotherBoard:          40.0 °C  (low = 35.0 °C, high = 90.0 °C)\n"), std::string::npos);
  EXPECT_NE(sensors.out.find("Watchdog:         stopped\n"), std::string::npos) << sensors.out;

  const RunResult failing = Run({"--json", "sensors", "--fail-on-alarm"});
  EXPECT_EQ(failing.exit_code, 1);
  const json doc = failing.json();
  EXPECT_EQ(doc["alarm"], true);
  EXPECT_EQ(doc["readings"][0]["alarm"], true);
  EXPECT_EQ(doc["readings"][1]["alarm"], false);
  InitWith({{"super_io", {{"sensors", {{"motherboard", {{"celsius", 40.0}}}}}}}});
  EXPECT_EQ(Run({"sensors", "--fail-on-alarm"}).exit_code, 0);
}

// A watch only reads: it shares the board and saves the clock alone at the end; it says when
// the watchdog restarted the board between two readings.
TEST_F(Monitoring, WatchSavesTheClockAndSaysWhenTheWatchdogRestartedTheBoard) {
  ASSERT_EQ(Run({"set", "Watch Dog Timer", "3"}).exit_code, 0);
  const uint64_t before = Run({"board", "show", "--state"}).json()["clock_state"]["now_ms"];
  const RunResult r = Run({"--json", "sensors", "--watch", "0", "--count", "1"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.json()["watchdog"]["running"], true);

  const RunResult watch = Run({"sensors", "--watch", "2", "--count", "3", "--no-wait"});
  ASSERT_EQ(watch.exit_code, 0) << watch.err;
  EXPECT_NE(watch.out.find("the watchdog restarted the board at "), std::string::npos) << watch.out;
  EXPECT_NE(watch.out.find("Watchdog:         stopped  (last restart at "), std::string::npos) << watch.out;
  const json state = Run({"board", "show", "--state"}).json();
  EXPECT_GE(state["clock_state"]["now_ms"].get<uint64_t>(), before + 4000) << "the watch's clock was saved";
}

TEST_F(Monitoring, WatchReadsAgainAsVirtualTimePasses) {
  const RunResult r = Run({"sensors", "--watch", "0", "--count", "2"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> stamps;
  for (const std::string& line : r.out_lines())
    if (line.rfind("virtual time ", 0) == 0) stamps.push_back(line);
  ASSERT_EQ(stamps.size(), 2u) << r.out;
  EXPECT_EQ(stamps[0], stamps[1]) << "--watch 0 lets no time pass";
  const RunResult bad = Run({"board", "advance", "soon"});
  EXPECT_EQ(bad.exit_code, 2);
  EXPECT_NE(bad.err.find("write it as 500ms, 10s or 2m"), std::string::npos) << bad.err;
}

TEST_F(Monitoring, WatchSecondsOutOfRangeAreRefusedBeforeAnyRead) {
  for (const char* text : {"1e300", "-1", "inf", "nan", "0x10", "86401", "2s"}) {
    const RunResult r = Run({"sensors", "--watch", text, "--count", "1"});
    EXPECT_EQ(r.exit_code, 2) << text << ": " << r.out;
    EXPECT_NE(r.err.find("is not a number of seconds from 0 to 86400"), std::string::npos) << text << ": " << r.err;
  }
}

TEST(NumberText, PlainDecimalsInRangeOnly) {
  struct Case {
    const char* text;
    double min, max;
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
  const RunResult odd = Run({"set", "SIO Fan Source", "1"});
  EXPECT_EQ(odd.exit_code, 2);
  const RunResult sources = Run({"--json", "get", "V FAN Multi Source Switch", "--fan", "3"});
  EXPECT_EQ(sources.json()["sources"], json::array());
}

TEST_F(Monitoring, WatchdogStartedInOneRunResetsTheBoardOnceItsTimeHasPassed) {
  const auto trace = temp() / "trace.jsonl";
  ASSERT_EQ(Run({"--trace", trace.string(), "set", "Watch Dog Timer", "10"}).exit_code, 0);
  std::vector<std::string> writes;
  for (const json& e : TraceEvents(ReadFile(trace)))
    if (e["op"] == "SetPortVal") writes.push_back(e["args"]["port"].get<std::string>() + "=" + e["args"]["value"].get<std::string>());
  const std::vector<std::string> route = {"0x2E=0x87", "0x2E=0x87", "0x2E=0x7", "0x2F=0xD", "0x2E=0xF0", "0x2F=0x8", "0x2E=0xAA"};
  // Five sequences: read and write 0xF0, read and write 0x30, write 0xF9 (6, 7, 6, 7, 7 writes).
  ASSERT_GE(writes.size(), 33u);
  EXPECT_EQ(std::vector<std::string>(writes.end() - 27, writes.end() - 20), route);
  EXPECT_EQ(writes[writes.size() - 9], "0x2F=0x10") << "logical device 8 register 0x30 gains bit 4";
  EXPECT_EQ(writes[writes.size() - 2], "0x2F=0xA") << "the counter";

  // The count started during that run, at most where its clock stopped.
  const uint64_t set_run_end = Run({"board", "show", "--state"}).json()["clock_state"]["now_ms"];
  ASSERT_EQ(Run({"board", "advance", "9s"}).exit_code, 0);
  json watchdog = Run({"board", "show", "--state"}).json()["super_io"]["watchdog"];
  EXPECT_EQ(watchdog["resets_at_ms"], json::array());
  EXPECT_EQ(watchdog["state"].get<std::string>().rfind("running, 1 left", 0), 0u) << watchdog;
  const RunResult advanced = Run({"board", "advance", "2s"});
  EXPECT_NE(advanced.out.find("the watchdog ran out at"), std::string::npos) << advanced.out;
  const json state = Run({"board", "show", "--state"}).json();
  ASSERT_EQ(state["super_io"]["watchdog"]["resets_at_ms"].size(), 1u) << state;
  const uint64_t reset_at = state["super_io"]["watchdog"]["resets_at_ms"][0];
  EXPECT_GT(reset_at, set_run_end + 9000);
  EXPECT_LE(reset_at, set_run_end + 10000);
  EXPECT_EQ(state["super_io"]["watchdog"]["state"], "stopped");
  EXPECT_GE(state["clock_state"]["now_ms"].get<uint64_t>(), set_run_end + 11000) << "the clock carries on";
  EXPECT_NE(Run({"board", "show"}).out.find("\"resets_at_ms\": [\n"), std::string::npos) << "the text form shows it too";
}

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
