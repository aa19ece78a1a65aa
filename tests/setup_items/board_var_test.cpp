// The built boardctl on a temporary board: "board var" and the runs that show the plug-in
// reading and saving BIOS settings through the mailbox from one run to the next.
#include <gtest/gtest.h>

#include "platform/vboard/profile_source.h"
#include "run_boardctl.h"

namespace {

using boardctl_test::BoardctlTest;
using nlohmann::json;

// The tests start the tool anew for each command through Run and judge it by exit code, error text
// and JSON output. A change made by one run is checked with a read in another, so it has to live
// in the board's stored state and not in one process. Variable data comes back as hex text, two
// digits to a byte, which is why byte 2 is read at character 4.
class BoardVar : public BoardctlTest {};

TEST_F(BoardVar, FastBootIsReadSavedAndReadAgainInALaterRun) {
  const json first = Run({"--json", "get", "Fast Boot"}).json();
  // 0x21 is the OK bit 1 plus the default bit 0x20. After 1 is saved the value is no longer the
  // default, so the later read answers plain 1.
  EXPECT_EQ(first["status"], 0x21);
  EXPECT_EQ(first["value"], 0);
  const auto saved = Run({"--json", "set", "Fast Boot", "1", "--save"});
  EXPECT_EQ(saved.exit_code, 0) << saved.err;
  EXPECT_EQ(saved.json()["status"], 1);
  const json setup = Run({"--json", "board", "var", "get", "Setup"}).json();
  EXPECT_EQ(setup["data"].get<std::string>().substr(4, 2), "01") << "offset 2 of the store";
  const json later = Run({"--json", "get", "Fast Boot"}).json();
  EXPECT_EQ(later["status"], 1);
  EXPECT_EQ(later["value"], 1);
}

// A script parses all its lines with one parser: an option of one line must not carry over
// to the next (the second set has no --save, so the saved value stays 1).
TEST_F(BoardVar, AScriptLineKeepsNoOptionOfTheLineBefore) {
  const auto script = WriteFile("steps.txt", "set \"Fast Boot\" 1 --save\nset \"Fast Boot\" 0\n");
  const auto run = Run({"script", script.string()});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  const json setup = Run({"--json", "board", "var", "get", "Setup"}).json();
  EXPECT_EQ(setup["data"].get<std::string>().substr(4, 2), "01") << "offset 2 of the store";
}

TEST_F(BoardVar, EnterBiosSettingSetsBit0AndKeepsTheOtherBits) {
  // Bit 6 in byte 0 and a pattern in bytes 4 to 7 give the set something to destroy if it wrote
  // more than bit 0.
  ASSERT_EQ(Run({"board", "var", "set", "OsIndications", "0", "0x40", "--size", "1"}).exit_code, 0);
  ASSERT_EQ(Run({"board", "var", "set", "OsIndications", "4", "0x12345678", "--size", "4"}).exit_code, 0);
  // The value passed is 0, yet bit 0 must end up set: this item acts on being set, not on the
  // number it is given.
  const auto set = Run({"set", "Enter Bios Setting", "0"});
  EXPECT_EQ(set.exit_code, 0) << set.err;
  const json var = Run({"--json", "board", "var", "get", "OsIndications"}).json();
  EXPECT_EQ(var["name"], "OsIndications");
  EXPECT_EQ(var["guid"], "8BE4DF61-93CA-11D2-AA0D-00E098032B8C");
  EXPECT_EQ(var["attributes"], 7);
  // Byte 0 is 0x40 | 1 = 0x41, and 0x12345678 is stored low byte first as 78 56 34 12.
  EXPECT_EQ(var["data"], "4100000078563412");
}

TEST_F(BoardVar, ListShowsEveryVariable) {
  const json list = Run({"--json", "board", "var", "list"}).json();
  ASSERT_TRUE(list.is_array());
  // Stays false when the entry is absent, and also when its size or GUID is wrong, so one check at
  // the end covers all three.
  bool found = false;
  for (const json& v : list)
    if (v["name"] == "OsIndications") found = v["size"] == 8 && v["guid"] == "8BE4DF61-93CA-11D2-AA0D-00E098032B8C";
  EXPECT_TRUE(found) << list.dump();
}

TEST_F(BoardVar, RefusesWhatItCannotDo) {
  struct Refusal {
    std::vector<std::string> args;
    const char* says;
  };
  // OsIndications holds 8 bytes, so 2 bytes at offset 7 would end at 9. 0x100 needs nine bits and
  // one byte stops at 0xFF.
  const Refusal refusals[] = {
      {{"board", "var", "get", "NoSuchVariable"}, "no variable \"NoSuchVariable\""},
      {{"board", "var", "set", "OsIndications", "7", "1", "--size", "2"}, "runs past the end"},
      {{"board", "var", "set", "OsIndications", "0", "0x100", "--size", "1"}, "does not fit in 1 bytes"},
      {{"board", "var", "set", "OsIndications", "0", "1", "--size", "3"}, "not a field size"},
      {{"board", "var", "get", "Setup", "--guid", "nope"}, "--guid"},
  };
  // The whole output is kept as text, so a refused write that altered data, size or attributes
  // would show in the comparison after the loop.
  const std::string before = Run({"--json", "board", "var", "get", "OsIndications"}).out;
  for (const Refusal& r : refusals) {
    const auto result = Run(r.args);
    EXPECT_EQ(result.exit_code, 2) << r.says;
    EXPECT_NE(result.err.find(r.says), std::string::npos) << result.err;
  }
  EXPECT_EQ(Run({"--json", "board", "var", "get", "OsIndications"}).out, before);
}

TEST_F(BoardVar, SharedNameNeedsItsGuid) {
  json profile = vboard::DefaultProfile();
  // The second "Setup" differs from the default one in its GUID and holds the single byte AA, so
  // the data read back tells which of the two was chosen.
  profile["variables"].push_back({{"name", "Setup"}, {"guid", "00000000-0000-0000-0000-000000000001"}, {"data", "AA"}});
  const auto file = WriteFile("profile.json", profile.dump());
  ASSERT_EQ(Run({"board", "init", "--profile", file.string()}).exit_code, 0);
  // With two variables of that name the tool must not pick one itself: it exits with 2 and the
  // error points to --guid.
  const auto shared = Run({"board", "var", "get", "Setup"});
  EXPECT_EQ(shared.exit_code, 2);
  EXPECT_NE(shared.err.find("--guid"), std::string::npos) << shared.err;
  const json chosen =
      Run({"--json", "board", "var", "get", "Setup", "--guid", "00000000-0000-0000-0000-000000000001"}).json();
  EXPECT_EQ(chosen["data"], "AA");
}

}  // namespace
