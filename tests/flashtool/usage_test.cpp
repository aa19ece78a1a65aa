// flashtool as a new user meets it: help and help COMMAND, one JSON style (numbers with their
// hex text beside them), the firmware that is installed already, read to stdout, and the man
// page with every exit code.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/wait.h>

#include "flashtool_fixture.h"

namespace flashtool_test {
namespace {

TEST_F(FlashtoolTest, HelpIsTheSameAsDashDashHelp) {
  EXPECT_EQ(Flashtool({"help"}).out, Flashtool({"--help"}).out);
  for (const std::vector<std::string>& command : {std::vector<std::string>{"update"}, {"capsule", "info"}}) {
    std::vector<std::string> asked = {"help"}, dashed = command;
    asked.insert(asked.end(), command.begin(), command.end());
    dashed.push_back("--help");
    const ToolRun r = Flashtool(asked);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, Flashtool(dashed).out);
    EXPECT_NE(r.out.find("Examples:\n  flashtool "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n  4  verify failed"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(" TEXT "), std::string::npos) << r.out;
  }
  const ToolRun typo = Flashtool({"help", "updte"});
  EXPECT_EQ(typo.code, 2);
  EXPECT_NE(typo.err.find("did you mean \"update\"?"), std::string::npos) << typo.err;
  EXPECT_NE(Flashtool({"chek", "x.cap"}).err.find("did you mean \"check\"?"), std::string::npos);
}

// Offsets, sizes, flags and ids are numbers in every command, with "*_hex" beside them.
TEST_F(FlashtoolTest, JsonNumbersAreNumbersWithTheirHexBeside) {
  const fs::path capsule = InstalledCapsule();
  const nlohmann::json info = Flashtool({"--json", "capsule", "info", capsule.string()}).json();
  for (const char* key : {"header_size", "flags", "image_size", "rom_offset"}) {
    EXPECT_TRUE(info[key].is_number_unsigned()) << key;
    EXPECT_EQ(info[std::string(key) + "_hex"], flashtool::Hex32(info[key].get<uint32_t>())) << key;
  }
  EXPECT_EQ(info["regions"][0]["offset"], 0);
  EXPECT_EQ(info["regions"][0]["size_hex"], flashtool::Hex32(info["regions"][0]["size"].get<uint32_t>()));
  const nlohmann::json check = Flashtool({"--json", "--caller-id", "0x0100", "check", capsule.string()}).json();
  EXPECT_EQ(check["caller_id"], 0x100);
  EXPECT_EQ(check["caller_id_hex"], "0x00000100");
  EXPECT_TRUE(check["flags"].is_number_unsigned());
  EXPECT_TRUE(check["plan"]["regions"][0]["offset"].is_number_unsigned());
  const nlohmann::json version = Flashtool({"--json", "version"}).json();
  EXPECT_EQ(version["major_version"], 34);
  EXPECT_EQ(version["bios_version"], "34.10");
  EXPECT_EQ(version["flash_size_hex"], "0x01000000");
  const nlohmann::json tool = Flashtool({"--json", "--version"}).json();
  EXPECT_EQ(tool["tool"], "flashtool");
}

TEST_F(FlashtoolTest, AnUpdateWithTheInstalledFirmwareWritesNothingUnlessForced) {
  const fs::path capsule = InstalledCapsule();
  const ToolRun same = Flashtool({"update", "--yes", capsule.string()});
  EXPECT_EQ(same.code, 0) << same.err;
  EXPECT_EQ(same.out.rfind("already installed: ", 0), 0u) << same.out;
  const nlohmann::json same_json = Flashtool({"--json", "update", "--yes", capsule.string()}).json();
  EXPECT_EQ(same_json["already_installed"], true);
  EXPECT_FALSE(same_json.contains("erased_blocks")) << "the library was not called";
  const ToolRun forced = Flashtool({"--force", "--json", "update", "--yes", capsule.string()});
  EXPECT_EQ(forced.code, 0) << forced.err;
  EXPECT_EQ(forced.json()["already_installed"], false);
  EXPECT_GT(forced.json()["erased_blocks"].get<int>(), 0);
}

TEST_F(FlashtoolTest, ReadToStdoutAndEmptyCallerIdRefused) {
  const ToolRun r = Flashtool({"read", "-"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.size(), 0x1000000u);
  EXPECT_FALSE(fs::exists("-"));
  EXPECT_EQ(Flashtool({"--json", "read", "-"}).code, 2);
  const ToolRun empty = Flashtool({"--caller-id", "", "version"});
  EXPECT_EQ(empty.code, 2);
  EXPECT_NE(empty.err.find("caller id \"\" is not a 32-bit number"), std::string::npos) << empty.err;
}

TEST_F(FlashtoolTest, ManPageHasEveryExitCodeWithin80Columns) {
  const ToolRun page = Flashtool({"--man-page"});
  ASSERT_EQ(page.code, 0);
  WriteBytes(File("flashtool.1"), {page.out.begin(), page.out.end()});
  const std::string render = "MANWIDTH=80 man -l '" + File("flashtool.1").string() + "' 2>&1 | col -b > '" +
                             File("flashtool.txt").string() + "'";
  ASSERT_EQ(std::system(render.c_str()), 0);
  const auto bytes = ReadBytes(File("flashtool.txt"));
  const std::string text(bytes.begin(), bytes.end());
  for (const char* shown : {"\nEXIT STATUS\n", "\nENVIRONMENT\n", "\nFILES\n", "\nEXAMPLES\n", "flashtool help [COMMAND",
                            "       4      verify failed", "BOARDKIT_BOARD"})
    EXPECT_NE(text.find(shown), std::string::npos) << shown;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
}

}  // namespace
}  // namespace flashtool_test
