// boardctl with the board's external voltages: the regulator's offset in volts, the SMBus
// transactions of a set in the trace, a pad-switched rail in board show, and a restart.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/vboard/profile_source.h"
#include "run_boardctl.h"

namespace boardctl_test {
namespace {

using nlohmann::json;

// Each test builds a board from the default profile plus a patch, then drives it with further
// boardctl runs. A set is judged by the text it prints, by the board state as JSON and, where the
// bus traffic matters, by the SMBus writes in a trace file. InitBoard comes first, because the
// later commands work on the board it makes.
class VoltageItems : public BoardctlTest {
 protected:
  void InitBoard(const json& patch) {
    const auto file = WriteFile("profile.json", vboard::DefaultProfileWith(patch).dump());
    const RunResult r = Run({"board", "init", "--profile", file.string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }
  json State() {
    const RunResult r = Run({"board", "show", "--state"});
    // EXPECT rather than ASSERT, because a failing ASSERT returns without a value and so compiles
    // only in a void function.
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.json();
  }
};

TEST_F(VoltageItems, OffsetModeCoreVoltageReadsAndSetsThroughTheSmbus) {
  // 0xF6 as a signed byte is -10, and ten steps of 5 mV below zero give the -0.050 V read back
  // below.
  InitBoard({{"voltage_regulator", {{"core", {{"mode", "offset"}, {"offset", "0xF6"}}}}}});
  RunResult r = Run({"get", "Actual VRM Core Voltage"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("value 117 (0x75) = -0.050 V, status 1 OK"), std::string::npos) << r.out;

  const auto trace = temp() / "trace.jsonl";
  // In the unit shown: -50 mV of offset is step 117.
  r = Run({"--trace", trace.string(), "set", "Actual VRM Core Voltage", "-50mV", "--apply"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("set 117 (0x75) = -0.050 V with operation 0x2 (APPLY): status 1 OK"), std::string::npos) << r.out;
  std::vector<std::string> writes;
  std::istringstream lines(ReadFile(trace));
  for (std::string line; std::getline(lines, line);) {
    const json e = json::parse(line);
    if (e["op"] == "smbus_controller" && e["args"]["text"].get<std::string>().rfind("SMBus write", 0) == 0)
      writes.push_back(e["args"]["text"]);
  }
  // The profile already holds 0xF6, so the output voltage alone could not show that the set wrote
  // anything. Comparing the whole list also fixes the order, register 0x24 before 0x23, and rules
  // out extra writes.
  EXPECT_EQ(writes, (std::vector<std::string>{"SMBus write byte 0x21 reg 0x24 = 0x00",
                                              "SMBus write byte 0x21 reg 0x23 = 0xF6"}));
  EXPECT_EQ(State()["voltage_regulator"]["core"]["output"], "1.150 V");
}

TEST_F(VoltageItems, APadSwitchedRailShowsInBoardShowUntilARestart) {
  InitBoard(json::object());
  ASSERT_EQ(Run({"set", "PCH Core Voltage", "1", "--apply"}).exit_code, 0);
  // Runs board show afresh on each call, so the same lambda serves before and after the restart. A
  // rail that is not listed gives null, whose fields match none of the expected texts.
  auto rail = [&] {
    const json state = State();
    for (const json& r : state["pch_gpio"]["rails"])
      if (r["rail"] == "PCH Core Voltage") return r;
    return json();
  };
  EXPECT_EQ(rail()["voltage"], "0.92 V");
  EXPECT_EQ(rail()["pad"], "0x08000013");
  const RunResult got = Run({"get", "PCH Core Voltage"});
  EXPECT_NE(got.out.find("value 1 (0x1) = 0.920 V"), std::string::npos) << got.out;
  ASSERT_EQ(Run({"board", "reboot"}).exit_code, 0);
  EXPECT_EQ(rail()["voltage"], "0.82 V");
}

// Past the item's range, even forced: the plug-in refuses it and the rail device gets no code.
TEST_F(VoltageItems, AForcedValuePastTheRangeWritesNoCode) {
  InitBoard(json::object());
  const json before = State()["rail_offsets"];
  const auto trace = temp() / "trace.jsonl";
  const RunResult r = Run({"--trace", trace.string(), "set", "0x0302001B", "200", "--apply", "--force"});
  // Exit 1 means the set was tried and failed; a value boardctl itself turns down exits with 2.
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  std::istringstream lines(ReadFile(trace));
  for (std::string line; std::getline(lines, line);) {
    const json e = json::parse(line);
    if (e["op"] == "smbus_controller") { EXPECT_EQ(e["args"]["text"].get<std::string>().rfind("SMBus write", 0), std::string::npos) << line; }
  }
  EXPECT_EQ(State()["rail_offsets"], before);
}

}  // namespace
}  // namespace boardctl_test
