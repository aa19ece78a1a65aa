// Input the board refuses with exit status 2 and a message naming the file and what is wrong
// with it, where it used to crash, hang or blame something else.
#include <sys/stat.h>

#include <fstream>
#include <functional>

#include <nlohmann/json.hpp>

#include "firmware/capsule.h"
#include "firmware/firmware_image.h"
#include "platform/vboard/profile_source.h"
#include "platform/vboard/state_dir.h"
#include "tool_runs.h"

namespace board_state_test {
namespace {

using nlohmann::json;

class RefusedInput : public ToolRunTest {};

TEST_F(RefusedInput, ADeeplyNestedProfileIsRefusedBeforeAnythingIsReplaced) {
  vboard::InitDirectory(board());
  const std::vector<uint8_t> flash = ReadBytes(board() / "flash.bin");
  for (const std::string& text : {std::string(100000, '[') + std::string(100000, ']'),
                                 "{\"version\": 1, \"msrs\": " + std::string(70, '[') + std::string(70, ']') + "}"}) {
    std::ofstream(scratch("deep.json")) << text;
    Outcome o = Boardctl({"board", "init", "--profile", scratch("deep.json").string()});
    EXPECT_EQ(o.exit_code, 2);
    EXPECT_NE(o.err.find("deep.json:1:"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find(": nested deeper than 64 levels"), std::string::npos) << o.err;
  }
  EXPECT_EQ(ReadBytes(board() / "flash.bin"), flash);
}

TEST_F(RefusedInput, AFifoOrADirectoryWhereAStateFileBelongsIsRefused) {
  vboard::InitDirectory(board());
  const fs::path capsule = scratch("installed.cap");
  WriteBytes(capsule, firmware::BuildCapsule(firmware::BuildFirmwareImage({}),
                                                     firmware::kDefaultCapsuleKey));
  struct Case {
    const char* file;
    bool fifo;
    bool flashtool;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"flash.bin", true, false, {"get", "Fast Boot"}},
      {"flash.bin", true, true, {"check", capsule.string()}},
      {"variables.json", true, false, {"board", "var", "list"}},
      {"profile.json", false, false, {"board", "show"}},
  };
  for (const Case& c : cases) {
    const fs::path file = board() / c.file;
    const fs::path kept = scratch("kept");
    fs::rename(file, kept);
    if (c.fifo)
      ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    else
      fs::create_directory(file);
    Outcome o = c.flashtool ? Flashtool(c.args) : Boardctl(c.args);
    EXPECT_EQ(o.exit_code, 2) << c.file;
    EXPECT_NE(o.err.find(file.string() + ": not a regular file"), std::string::npos) << o.err;
    fs::remove(file);
    fs::rename(kept, file);
  }
}

// A variable too short for the fields the items read loads (the mailbox's silence about it
// is the firmware's), but the board says so whenever it is opened, board show included.
TEST_F(RefusedInput, AVariableShorterThanItsFieldsIsNamedWhenTheBoardOpens) {
  nlohmann::json profile = vboard::DefaultProfile();
  for (nlohmann::json& v : profile["variables"])
    if (v["name"] == "Setup") v = {{"name", "Setup"}, {"guid", v["guid"]}, {"attributes", 7}, {"data", "00"}};
  std::ofstream(scratch("short.json")) << profile.dump();
  ASSERT_EQ(Boardctl({"board", "init", "--profile", scratch("short.json").string()}).exit_code, 0);
  for (const std::vector<std::string>& args : {std::vector<std::string>{"board", "show"},
                                               std::vector<std::string>{"get", "Fast Boot"}}) {
    Outcome o = Boardctl(args);
    EXPECT_EQ(o.exit_code, 0) << o.err;
    EXPECT_NE(o.err.find("warning: " + (board() / "profile.json").string() +
                         ": variable \"Setup\" holds 1 byte(s), but the items read fields up to offset 0xD11"),
              std::string::npos)
        << o.err;
  }
}

// A commit record this system did not write: whatever it names outside the board's own
// files stays, the record is put aside and reported by the one run that found it.
TEST_F(RefusedInput, APlantedCommitRecordDeletesNothingOutsideTheBoard) {
  vboard::InitDirectory(board());
  const fs::path victim = scratch("victim"), outside = scratch("outside_file");
  const std::string rel_outside = "../" + outside.filename().string();
  const json records[] = {
      {{"staging", "../victim"}, {"replace", json::array()}, {"remove", json::array()}},
      {{"staging", ".txn-1-1"}, {"replace", json::array()}, {"remove", {rel_outside}}},
      {{"staging", ".txn-1-1"}, {"replace", json::array()}, {"remove", {outside.string()}}},
      {{"staging", ".txn-1-1"}, {"replace", json::array()}, {"remove", {"files/../" + rel_outside}}},
      {{"staging", ".txn-1-1"}, {"replace", {"../x"}}, {"remove", json::array()}},
      {{"staging", victim.string()}, {"replace", json::array()}, {"remove", json::array()}},
      {{"staging", ".txn-1-1"}, {"replace", json::array()}, {"remove", {".lock"}}},
      {{"staging", ".txn-1-1"}, {"replace", json::array()}, {"remove", json::array()},
       {"patch", {{{"from", ".patch-flash.bin"}, {"file", rel_outside}}}}},
      {{"staging", ".txn-1-1"}, {"replace", json::array()}, {"remove", json::array()},
       {"patch", {{{"from", "../x"}, {"file", "flash.bin"}}}}},
  };
  for (const json& record : records) {
    fs::create_directories(victim);
    std::ofstream(victim / "keep") << "victim";
    std::ofstream(outside) << "outside";
    std::ofstream(board() / ".commit") << record.dump();
    Outcome o = Boardctl({"get", "Fast Boot"});
    EXPECT_EQ(o.exit_code, 0) << record.dump() << ": " << o.err;
    EXPECT_TRUE(fs::exists(victim / "keep")) << record.dump();
    EXPECT_TRUE(fs::exists(outside)) << record.dump();
    EXPECT_TRUE(fs::exists(board() / ".lock")) << record.dump();
    EXPECT_NE(o.err.find(".commit: a commit record that names"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("it was not carried out and is kept as .rejected-commit-"), std::string::npos) << o.err;
    EXPECT_FALSE(fs::exists(board() / ".commit"));
    Outcome again = Boardctl({"get", "Fast Boot"});
    EXPECT_EQ(again.err.find("commit record"), std::string::npos) << "reported twice: " << again.err;
  }
}

TEST_F(RefusedInput, StateFilesAndFoldersThatAreSymlinksAreRefused) {
  vboard::InitDirectory(board());
  const fs::path elsewhere = scratch("elsewhere");
  fs::create_directories(elsewhere);
  struct Case {
    const char* name;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"files", [&] { fs::create_directory_symlink(elsewhere, board() / "files"); }},
      {"clock.json", [&] { fs::create_symlink(elsewhere / "clock.json", board() / "clock.json"); }},
  };
  for (const Case& c : cases) {
    fs::remove_all(board() / c.name);
    c.make();
    Outcome o = Boardctl({"set", "Fast Boot", "1", "--save"});
    EXPECT_EQ(o.exit_code, 2) << c.name;
    EXPECT_NE(o.err.find((board() / c.name).string() + ": a symbolic link"), std::string::npos) << o.err;
    EXPECT_TRUE(fs::is_empty(elsewhere)) << c.name << ": written through the link";
    fs::remove(board() / c.name);
  }
}

// A state file that is not valid JSON is named with the line and column, as a profile is.
TEST_F(RefusedInput, StateFileErrorsGiveLineAndColumn) {
  vboard::InitDirectory(board());
  const struct {
    const char* text;
    const char* says;
  } cases[] = {
      {"{\n  \"now_ms\": 1e400\n}\n", "clock.json:2:13: the number 1e400 is out of range"},
      {"{\n  \"now_ms\": 0,\n}\n", "clock.json:3:1: JSON syntax error: "},
  };
  for (const auto& c : cases) {
    std::ofstream(board() / "clock.json") << c.text;
    Outcome o = Boardctl({"get", "Fast Boot"});
    EXPECT_EQ(o.exit_code, 2) << c.text;
    EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
    EXPECT_EQ(o.err.find("json.exception"), std::string::npos) << o.err;
  }
}

}  // namespace
}  // namespace board_state_test
