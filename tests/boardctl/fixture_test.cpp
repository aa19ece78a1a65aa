// boardctl against the fixture plug-in (fixture_plugin.cpp): shared names, option texts,
// list items, an item that gives no answer, and --log.
#include <gtest/gtest.h>

#include "run_boardctl.h"

namespace boardctl_test {
namespace {

using nlohmann::json;

// These tests run boardctl on the fixture plug-in's items and compare exit codes, text and JSON
// with what its get and set functions put in the record. Exit 2 stands for a request the host
// refuses, exit 1 for an item that answered with a failure status. The plug-in keeps a saved value
// in a plain variable, so a set and the get that checks it must share one load.
class FixturePlugin : public BoardctlTest {};

TEST_F(FixturePlugin, SharedNameIsRefusedWithBothIdsAndIdsStillWork) {
  const RunResult r = RunFixture({"get", "Twin"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("0x7F070001, 0x7F070002"), std::string::npos) << r.err;
  const RunResult by_id = RunFixture({"--json", "get", "0x7F070002"});
  EXPECT_EQ(by_id.exit_code, 0) << by_id.err;
  // The first Twin answers 5, so 6 shows that the id reached the second one.
  EXPECT_EQ(by_id.json()["value"], 6);
}

TEST_F(FixturePlugin, OptionItemsShowTextsAndRefuseValuesNotOffered) {
  const RunResult items = RunFixture({"--json", "items"});
  ASSERT_EQ(items.exit_code, 0) << items.err;
  // Index 2 is Mode, registered after the two Twins. The null keeps the gap in place, so that a
  // text's position stays equal to its value and "On" is 2.
  EXPECT_EQ(items.json()[2]["option_texts"], json::parse(R"(["Off", null, "On"])"));

  // 1 is below the item's count of 3 but has no text, so being in range is not enough.
  const RunResult refused = RunFixture({"set", "Mode", "1", "--save"});
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_NE(refused.err.find("takes the options 0 \"Off\", 2 \"On\", not 1"), std::string::npos) << refused.err;

  // One load: the saved value is read back in the same script, by option text too.
  const RunResult script = RunFixture({"script", "-"}, "get Mode\nset Mode On --save\nget Mode\n");
  EXPECT_EQ(script.exit_code, 0) << script.err;
  EXPECT_EQ(script.out,
            "0x7F080003 \"Mode\": value 0 (0x0) \"Off\", status 0x21 OK+DEFAULT\n"
            "0x7F080003 \"Mode\": set 2 (0x2) \"On\" with operation 0x1 (SAVE): status 1 OK\n"
            "0x7F080003 \"Mode\": value 2 (0x2) \"On\", status 1 OK\n");
}

TEST_F(FixturePlugin, ListItemsCarryTheirBuffer) {
  const RunResult get = RunFixture({"--json", "get", "Levels"});
  EXPECT_EQ(get.exit_code, 0) << get.err;
  // The size is in bytes: three 4-byte words make 12.
  EXPECT_EQ(get.json(), json::parse(R"({"id":2131558404,"id_hex":"0x7F0D0004","status":1,"value":0,"buffer_size":12,
                                        "buffer":[10,20,30],"list":[]})"))
      << "three words are no sub-descriptor of seven";

  // 8 bytes hold only two words, so LevelsGet reports the short buffer before it fills in
  // anything, and the list comes out empty.
  const RunResult small = RunFixture({"--json", "get", "Levels", "--buffer-size", "8"});
  EXPECT_EQ(small.exit_code, 1);
  EXPECT_EQ(small.json()["status"], 0x40);
  EXPECT_EQ(small.json()["buffer"], json::array());

  // The item overwrites the value argument 0 with its count, so the 4 below can only come from the
  // buffer.
  const RunResult set = RunFixture({"--json", "set", "Levels", "0", "--buffer", "1,0x2,3,4"});
  EXPECT_EQ(set.exit_code, 0) << set.err;
  EXPECT_EQ(set.json()["value"], 4);  // the item counted four entries before the end word
}

TEST_F(FixturePlugin, NoAnswerIsStatusMinusOneAndLogShowsWhatTheCommandWrote) {
  const RunResult r = RunFixture({"--log", "get", "Silent"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out,
            "0x7F020005 \"Silent\": value 0 (0x0), status -1 INVALID (no answer)\n"
            "Silent::GetItem gave no answer\n");  // the attach line is not repeated

  // With --json the log line moves to stderr, which leaves stdout a single document that parses.
  const RunResult json_log = RunFixture({"--json", "--log", "get", "Silent"});
  EXPECT_EQ(json_log.json()["status"], -1);
  EXPECT_EQ(json_log.err, "Silent::GetItem gave no answer\n");

  const RunResult attach = RunFixture({"log"});
  EXPECT_EQ(attach.out, "fixture plug-in attached\n");
}

TEST_F(FixturePlugin, RangedItemsAreDecodedAndChecked) {
  const RunResult items = RunFixture({"items"});
  // Raw values count steps from the minimum: 1.000 V + 40 x 0.005 V = 1.200 V, and the last one,
  // 160, gives 1.800 V.
  EXPECT_NE(items.out.find("default 40 (1.200 V)"), std::string::npos) << items.out;
  EXPECT_NE(items.out.find("range 1.000 V to 1.800 V in steps of 0.005 V (raw 0 to 160, 161 values)"),
            std::string::npos)
      << items.out;
  EXPECT_EQ(RunFixture({"set", "Volts", "160"}).exit_code, 0);
  // 161 is the number of values, one past the highest raw value.
  const RunResult over = RunFixture({"set", "Volts", "161"});
  EXPECT_EQ(over.exit_code, 2);
  EXPECT_NE(over.err.find("1.000 V to 1.800 V"), std::string::npos) << over.err;
  // In the unit shown: 1.35 V is step 70; a voltage off the 5 mV grid or outside is refused.
  EXPECT_NE(RunFixture({"set", "Volts", "1.35V"}).out.find("set 70 (0x46) = 1.350 V"), std::string::npos);
  EXPECT_NE(RunFixture({"set", "Volts", "1350mV"}).out.find("set 70 (0x46)"), std::string::npos);
  // 1.352 V would be step 70.4 and 1.9 V step 180; the last is a voltage in range, refused for how
  // its unit is spelled.
  for (const char* bad : {"1.352V", "1.9V", "1.35 volts"}) {
    const RunResult r = RunFixture({"set", "Volts", bad});
    EXPECT_EQ(r.exit_code, 2) << bad;
    EXPECT_NE(r.err.find("it takes 1.000 V to 1.800 V in steps of 0.005 V"), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace boardctl_test
