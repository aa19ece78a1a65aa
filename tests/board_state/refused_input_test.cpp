// Input the board refuses with exit status 2 and a message naming the file and what is wrong
// with it, where it used to crash, hang or blame something else.
#include <sys/stat.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "platform/vboard/board.h"
#include "platform/vboard/firmware/capsule.h"
#include "platform/vboard/firmware/firmware_image.h"
#include "tool_runs.h"

namespace board_state_test {
namespace {

class RefusedInput : public ToolRunTest {};

TEST_F(RefusedInput, ADeeplyNestedProfileIsRefusedBeforeAnythingIsReplaced) {
  vboard::InitDirectory(board());
  const std::vector<uint8_t> flash = ReadBytes(board() / "flash.bin");
  for (const std::string text : {std::string(100000, '[') + std::string(100000, ']'),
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
  WriteBytes(capsule, vboard::firmware::BuildCapsule(vboard::firmware::BuildFirmwareImage({}),
                                                     vboard::firmware::kDefaultCapsuleKey));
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

}  // namespace
}  // namespace board_state_test
