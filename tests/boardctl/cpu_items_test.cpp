// boardctl with the CPU items of the real plug-in: the registered groups, the per-core ratio
// script of docs/boardctl.md with apply, save and a restart, the internal voltages as lists.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "builtin_items.h"
#include "platform/vboard/profile_source.h"
#include "run_boardctl.h"

namespace boardctl_test {
namespace {

using nlohmann::json;

// Follows CPU item settings from the command line down to the simulated processor. A test first
// lays down a patched profile with InitBoard, then runs get, set or a script, and reads the effect
// back by another route: the processor section of the state through Processor(), a stored variable
// through board var get, or the mailbox commands in a trace. That second route shows whether a
// setting was applied now, kept for the next restart, or never left the tool. The later tests
// inject faults and check that boardctl reports the failure and that the board keeps its values.
class CpuItems : public BoardctlTest {
 protected:
  // board init of the built-in profile with `patch` merged in.
  void InitBoard(const json& patch) {
    const auto file = WriteFile("profile.json", vboard::DefaultProfileWith(patch).dump());
    const RunResult r = Run({"board", "init", "--profile", file.string()});
    // A fatal assertion leaves only this helper; the calling test carries on with the failure
    // recorded.
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }
  json Processor() {
    const RunResult r = Run({"board", "show", "--state"});
    // EXPECT rather than ASSERT, because ASSERT returns without a value and so needs a void
    // function.
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.json()["processor"];
  }
};

// The script block of docs/boardctl.md that follows the "per-core ratio script" marker.
std::string RatioScript() {
  // The test runs the text of the documentation itself, so an edit to that example is tested too.
  std::ifstream doc(BOARDKIT_DOCS_DIR "/boardctl.md");
  std::stringstream text;
  text << doc.rdbuf();
  const std::string all = text.str();
  const size_t marker = all.find("<!-- per-core ratio script -->");
  EXPECT_NE(marker, std::string::npos);
  // Skips the three fence characters and the newline. The opening fence has to be bare: with a
  // language name after it, this search would run on to the closing fence.
  const size_t open = all.find("```\n", marker) + 4;
  const size_t close = all.find("```", open);
  return all.substr(open, close - open);
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so a replacement that contains the searched text
  // is not replaced again. The searched text must not be empty, since that matches at every
  // position.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

TEST_F(CpuItems, ItemsListsTheGroupsInChainOrder) {
  const RunResult r = Run({"--json", "items"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const json items = r.json();
  std::vector<std::string> groups, cpu;
  for (const json& item : items) {
    const std::string id = item["id_hex"];
    const std::string group = id.substr(0, 4);
    // A group is added only when it differs from the one before. If a group's items were split by
    // another group, it would appear twice and the comparison below would fail.
    if (groups.empty() || groups.back() != group) groups.push_back(group);
    if (group == "0x03") cpu.push_back(id);
  }
  EXPECT_EQ(groups, (std::vector<std::string>{"0x00", "0x03", "0x04", "0x06", "0x09", "0x0B", "0x0E", "0x10", "0x11"}));
  // Formats the numeric ids as id_hex prints them, with eight upper-case digits, so the lists
  // compare as text. A generic lambda takes either list, whatever its container type.
  auto ids = [](const auto& list) {
    std::vector<std::string> out;
    for (uint32_t id : list) {
      char text[16];
      std::snprintf(text, sizeof text, "0x%08X", id);
      out.push_back(text);
    }
    return out;
  };
  std::vector<std::string> power;
  for (const json& item : items)
    if (item["id_hex"].get<std::string>().rfind("0x0B", 0) == 0) power.push_back(item["id_hex"]);
  EXPECT_EQ(cpu, ids(builtin_items::kCpuGroup));
  EXPECT_EQ(power, ids(builtin_items::kPowerGroup));
  for (const json& item : items) {
    if (item["id_hex"] == "0x03060013") {  // built-in processor: non-turbo 36, overclocking limit 80
      EXPECT_EQ(item["minimum"], 36);
      // Both ends count: 36 to 80 is 80 - 36 + 1 = 45 values.
      EXPECT_EQ(item["count"], 45);
    }
    if (item["id_hex"] == "0x03010060") { EXPECT_EQ(item["flags"], 0x48000000); }
  }
}

TEST_F(CpuItems, RatioScriptAppliesToTheMsrAndSavesForTheNextRestart) {
  // The script sets a ratio of 18, which would lie below a minimum of 36, the built-in processor's
  // non-turbo ratio.
  InitBoard({{"processor", {{"max_non_turbo_ratio", 8}}}});  // the ratio items' minimum is 8
  // Kept because two later expectations start from it: the limits after the apply and those after
  // the reboot.
  const json before = Processor()["pcore_ratio_limits"];
  const auto apply = WriteFile("apply.txt", RatioScript());
  RunResult r = Run({"script", apply.string()});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  json expected = before;
  // The documented script selects core 2, so that entry alone may change.
  expected[2] = 18;
  EXPECT_EQ(Processor()["pcore_ratio_limits"], expected);

  // Core 5 saved for the next restart instead: the MSR keeps its bytes until the reboot.
  const auto save = WriteFile("save.txt", Replace(Replace(RatioScript(), "--apply", "--save"), "select\" 2", "select\" 5"));
  // This is the documented script with the operation switched to save and core 2 replaced by core
  // 5.
  r = Run({"script", save.string()});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  json processor = Processor();
  // Still the result of the earlier apply: core 2 at 18 and core 5 unchanged.
  EXPECT_EQ(processor["pcore_ratio_limits"], expected);
  EXPECT_EQ(processor["next_restart"]["pcore_ratios"], json::array({0, 0, 0, 0, 0, 18, 0, 0}));
  r = Run({"--json", "board", "var", "get", "VARSTORE_OCMR_SETTINGS_NAME"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string data = r.json()["data"];
  // The data is hex text with two characters to a byte, so byte 0x34 starts at character 104 and
  // byte 0x3A at character 116. The second one holds 0x12, the saved ratio 18.
  EXPECT_EQ(data.substr(2 * 0x34, 2), "02");
  EXPECT_EQ(data.substr(2 * 0x3A, 2), "12");

  r = Run({"board", "reboot"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The ratio applied to core 2 was not saved, so the reboot loses it, and only core 5 differs
  // from the start.
  json after_reboot = before;  // the power-on limits, then the saved ratio
  after_reboot[5] = 18;
  EXPECT_EQ(Processor()["pcore_ratio_limits"], after_reboot);
}

TEST_F(CpuItems, VoltageListInUnitsAndSetByKey) {
  // The whole array is copied and one element edited, so the other domains keep their built-in
  // settings.
  json domains = vboard::DefaultProfile()["processor"]["mailbox"]["domains"];
  domains[0].merge_patch({{"offset_mv", -50}, {"target_mv", 1200}, {"mode", 1}});
  InitBoard({{"processor", {{"mailbox", {{"domains", domains}}}}}});

  RunResult r = Run({"--json", "get", "Global Core SVID Voltage"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const json answer = r.json();
  std::vector<int> values;
  for (const json& e : answer["list"]) values.push_back(e["value"]);
  // Raw values count up from each range's minimum: -50 mV is -50 + 999 = 949, and 1200 mV is 1200
  // - 250 = 950.
  EXPECT_EQ(values, (std::vector<int>{949, 950, 1}));
  // The range follows from minimum and count: 250 + (1671 - 1) * 1 = 1920 mV.
  EXPECT_EQ(r.json()["list"][1], json::parse(R"({"key":1,"value":950,"flags":134217728,"default_value":750,
                                                 "minimum":250,"step":1,"count":1671})"));
  r = Run({"get", "Global Core SVID Voltage"});
  EXPECT_NE(r.out.find("    offset -50 mV (raw 949), range -999 mV to 999 mV"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("    target 1200 mV (raw 950)"), std::string::npos) << r.out;

  const auto trace = temp() / "trace.jsonl";
  // Only the offset is named, yet the write must carry the target and mode already set. That is
  // why the expected trace has a read of the domain's settings (0x10) before the write (0x11).
  r = Run({"--trace", trace.string(), "set", "Global Core SVID Voltage", "offset=949"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> commands;
  std::istringstream lines(ReadFile(trace));
  for (std::string line; std::getline(lines, line);) {
    const json e = json::parse(line);
    if (e["op"] == "oc_mailbox") commands.push_back(e["args"]["text"]);
  }
  ASSERT_GE(commands.size(), 4u);
  // Only the end of the trace is compared, because other mailbox commands may come before the
  // set's own.
  EXPECT_EQ(std::vector<std::string>(commands.end() - 4, commands.end()),
            (std::vector<std::string>{"command 0x14 read FIVR", "command 0x15 FIVR bit2 1 bit3 0",
                                      "command 0x10 domain 0 read settings",
                                      "command 0x11 domain 0 ratio 53 target 1200 mV mode 1 offset -50 mV"}));
  // Counts over the whole run, so neither loading the plug-in nor the set may write the domain a
  // second time.
  EXPECT_EQ(std::count_if(commands.begin(), commands.end(),
                          [](const std::string& c) { return c.rfind("command 0x11", 0) == 0; }),
            1);

  // Every sub-value is checked against its own sub-descriptor's range, in mV or V too.
  auto last_command = [&](const std::vector<std::string>& args) {
    std::vector<std::string> all = {"--trace", trace.string()};
    all.insert(all.end(), args.begin(), args.end());
    const RunResult run = Run(all);
    std::string last;
    std::istringstream events(ReadFile(trace));
    for (std::string line; std::getline(events, line);) {
      const json e = json::parse(line);
      // The text is looked at only for mailbox events, thanks to the short circuit; other events
      // need not have one.
      if (e["op"] == "oc_mailbox" && e["args"]["text"].get<std::string>().rfind("command 0x11", 0) == 0)
        last = e["args"]["text"];
    }
    return std::make_pair(run, last);
  };
  auto [refused, none] = last_command({"set", "Global Core SVID Voltage", "target=3000"});
  EXPECT_EQ(refused.exit_code, 2);
  // A number without a unit is a raw value. 3000 is past the last raw value, 1670, although 3000
  // mV would be past 1920 mV as well.
  EXPECT_EQ(refused.err, "boardctl: 0x030D0012 \"Global Core SVID Voltage\" takes target 250 mV to 1920 mV (raw 0 to "
                         "1670), not 3000; pass --force to send it anyway\n");
  // The offset=949 run left a write in this same trace file, so finding none also shows that a run
  // starts its trace afresh.
  EXPECT_EQ(none, "") << "nothing was written";
  auto [forced, written] = last_command({"set", "Global Core SVID Voltage", "target=3000", "--force"});
  EXPECT_EQ(forced.exit_code, 0) << forced.err;
  EXPECT_NE(forced.err.find("not 3000; sent as asked (--force)"), std::string::npos) << forced.err;
  // The forced raw value is converted like any other: 250 + 3000 = 3250 mV.
  EXPECT_EQ(written, "command 0x11 domain 0 ratio 53 target 3250 mV mode 1 offset -50 mV");
  auto [in_units, units_written] = last_command({"set", "Global Core SVID Voltage", "target=1.35V", "offset=-20mV"});
  // With a unit the value is the voltage itself: 1.35V is 1350 mV. Two keys given together end up
  // in one write.
  EXPECT_EQ(in_units.exit_code, 0) << in_units.err;
  EXPECT_EQ(units_written, "command 0x11 domain 0 ratio 53 target 1350 mV mode 1 offset -20 mV");
  // -1500 mV is below the offset's -999 mV, and 1234.5 mV falls between two 1 mV steps. Mode 2 is
  // refused as well.
  for (const char* bad : {"offset=-1.5V", "target=1.2345V", "mode=2"})
    EXPECT_EQ(Run({"set", "Global Core SVID Voltage", bad}).exit_code, 2) << bad;

  r = Run({"set", "Global Core SVID Voltage", "volume=3"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("\"volume\" is neither a key number nor a key"), std::string::npos) << r.err;
}

TEST_F(CpuItems, BoardShowHasTheProcessorsState) {
  const RunResult r = Run({"board", "show"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  for (const char* word : {"\"processor\"", "pcore_ratio_limits", "ring_ratio_max", "next_restart", "target_mv"})
    EXPECT_NE(r.out.find(word), std::string::npos) << word;
}

// A ring domain that rejects the read: the item sends nothing, says it failed, and the
// domain keeps its voltages.
TEST_F(CpuItems, CacheRatioOnARingDomainThatRejectsTheReadFails) {
  json domains = vboard::DefaultProfile()["processor"]["mailbox"]["domains"];
  // The ring domain is found by its number, not by its place in the array. Its settings are
  // patched so the checks at the end have known values to look for.
  for (json& d : domains)
    if (d["domain"] == 2) d.merge_patch({{"target_mv", 1100}, {"offset_mv", -30}, {"mode", 1}});
  // The fault's address is the mailbox command to reject, here 0x10, the one that reads a domain's
  // settings.
  InitBoard({{"processor", {{"mailbox", {{"domains", domains}}}}},
             {"faults", {{{"op", "oc_mailbox.reject"}, {"address", "0x10"}}}}});
  const RunResult r = Run({"set", "CPU Cache Ratio", "30"});
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("FAILED"), std::string::npos) << r.out;
  // In the state, domains are keyed by their number as text; in the profile they are an array.
  const json ring = Processor()["mailbox"]["domains"]["2"];
  EXPECT_EQ(ring["target_mv"], 1100);
  EXPECT_EQ(ring["offset_mv"], -30);
  EXPECT_EQ(ring["mode"], 1);
}

// A save whose mailbox request cannot be mapped is not stored, and boardctl says so.
TEST_F(CpuItems, ASaveThroughAMailboxThatCannotBeMappedIsNotStored) {
  const json ramb = vboard::DefaultProfile()["acpi"]["dsdt"]["names"][0];
  // The fault below is placed at this entry's address, so the test stops if the first name is a
  // different one.
  ASSERT_EQ(ramb["name"], "RAMB");
  InitBoard({{"faults", {{{"op", "MapPhysToLin"}, {"address", ramb["value"]}}}}});
  // The variable's printed form is compared before and after, so a change to any byte shown would
  // be noticed, not just the one behind Fast Boot.
  const std::string before = Run({"board", "var", "get", "Setup"}).out;
  const RunResult r = Run({"set", "Fast Boot", "1", "--save"});
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("not stored"), std::string::npos) << r.out;
  EXPECT_EQ(Run({"board", "var", "get", "Setup"}).out, before);
}

// Requests that did not reach the firmware, as boardctl reports them: exit 1, a line (or
// JSON note) that says the value was not read or not stored, and the variable as it was.
struct UnreachedCase {
  // Becomes the suffix of the test's name, so it must be unique and made of letters, digits and
  // underscores.
  const char* name;
  bool mailbox_unmappable;  // else the DSDT names no mailbox
  std::vector<std::string> args;
  // Searched for in stdout: the command did run, and this is its result rather than a usage error.
  const char* says;
  const char* variable;  // unchanged afterwards (`board var get`)
};

// Joins the fixture's helpers with the parameter interface, so InitBoard and GetParam are both at
// hand in the test body.
class UnreachedFirmware : public CpuItems, public ::testing::WithParamInterface<UnreachedCase> {};

TEST_P(UnreachedFirmware, ExitsWith1AndSaysSo) {
  const UnreachedCase& c = GetParam();
  // An empty names array leaves the DSDT without a mailbox to find. The other variant replaces
  // this patch instead of adding to it: the name is still there, but mapping its address fails.
  json patch = {{"acpi", {{"dsdt", {{"names", json::array()}}}}}};
  if (c.mailbox_unmappable)
    patch = {{"faults", {{{"op", "MapPhysToLin"}, {"address", vboard::DefaultProfile()["variable_mailbox"]["address"]}}}}};
  InitBoard(patch);
  // Read after InitBoard, because init lays down the board whose variable is compared.
  const std::string before = Run({"board", "var", "get", c.variable}).out;
  const RunResult r = Run(c.args);
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
  EXPECT_EQ(Run({"board", "var", "get", c.variable}).out, before);
}

// Both faults are tried with a get and with a set, with and without --save, and one case checks
// that the JSON form carries the same message as a note.
INSTANTIATE_TEST_SUITE_P(
    Runs, UnreachedFirmware,
    ::testing::Values(
        UnreachedCase{"get_through_an_unmappable_mailbox", true, {"get", "Boot mode afer G3"}, "the value was not read", "Setup"},
        UnreachedCase{"get_without_a_mailbox", false, {"get", "Fast Boot"}, "the value was not read", "Setup"},
        UnreachedCase{"get_without_a_mailbox_json", false, {"--json", "get", "Fast Boot"},
                      "\"note\":\"the value was not read\"", "Setup"},
        UnreachedCase{"enter_setup_through_an_unmappable_mailbox", true, {"set", "Enter Bios Setting", "1"},
                      "the value was not stored", "OsIndications"},
        UnreachedCase{"enter_setup_without_a_mailbox", false, {"set", "Enter Bios Setting", "1", "--save"},
                      "the value was not stored", "OsIndications"}),
    [](const auto& info) { return std::string(info.param.name); });

// A forced value wider than its field: the field keeps its byte, and so does the item.
TEST_F(CpuItems, AForcedSaveIsAnsweredAsTheFieldKeepsIt) {
  // 511 is 0x1FF, and a field of one byte keeps 0xFF, which is 255. The get runs in the same
  // script, so it asks the item in the load that made the save.
  const auto script = WriteFile("wide.txt", "set \"Fast Boot\" 511 --save --force\nget \"Fast Boot\"\n");
  const RunResult r = Run({"--json", "script", script.string()});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::vector<std::string> lines = r.out_lines();
  ASSERT_EQ(lines.size(), 2u) << r.out;
  EXPECT_EQ(json::parse(lines[1])["value"], 255) << r.out;
  // The warning goes to stderr, so stdout still has one JSON line per command and the exit code
  // stays 0.
  EXPECT_NE(r.err.find("the item answers what it keeps"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace boardctl_test
