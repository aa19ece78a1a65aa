// Input the board refuses with exit status 2 and a message naming the file and what is wrong
// with it, where it used to crash, hang or blame something else.
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <map>

#include <nlohmann/json.hpp>

#include "firmware/capsule.h"
#include "firmware/firmware_image.h"
#include "platform/vboard/clock.h"
#include "platform/vboard/profile_source.h"
#include "platform/vboard/state_dir.h"
#include "tool_runs.h"

namespace board_state_test {
namespace {

using nlohmann::json;

class RefusedInput : public ToolRunTest {
 protected:
  // A record left in the board as a killed run would leave it, with its staging folder
  // .txn-1-1 holding `staged` (name -> bytes).
  void PlantRecord(const json& record, const std::map<std::string, std::string>& staged = {}) {
    fs::create_directories(board() / ".txn-1-1");
    for (const auto& [name, bytes] : staged) std::ofstream(board() / ".txn-1-1" / name, std::ios::binary) << bytes;
    std::ofstream(board() / ".commit") << record.dump();
  }
};

// A patch file: for each range its offset and size (64-bit little-endian), then the bytes.
std::string PatchBytes(uint64_t offset, uint64_t size, const std::string& bytes) {
  std::string out;
  for (uint64_t v : {offset, size})
    for (int i = 0; i < 8; ++i) out.push_back(char(v >> (8 * i)));
  return out + bytes;
}

std::string Text(const fs::path& file) {
  const std::vector<uint8_t> bytes = ReadBytes(file);
  return {bytes.begin(), bytes.end()};
}

json PatchRecord(const std::string& file, const std::string& from) {
  return {{"staging", ".txn-1-1"}, {"replace", json::array()}, {"remove", json::array()},
          {"patch", {{{"from", from}, {"file", file}}}}};
}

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
  // The whole entry is replaced and only its guid is carried over, read before the assignment
  // takes effect. Data "00" is one byte in hex, hence "holds 1 byte(s)" below, while a field at
  // offset 0xD11 needs at least 0xD12 bytes.
  for (nlohmann::json& v : profile["variables"])
    if (v["name"] == "Setup") v = {{"name", "Setup"}, {"guid", v["guid"]}, {"attributes", 7}, {"data", "00"}};
  std::ofstream(scratch("short.json")) << profile.dump();
  ASSERT_EQ(Boardctl({"board", "init", "--profile", scratch("short.json").string()}).exit_code, 0);
  for (const std::vector<std::string>& args : {std::vector<std::string>{"board", "show"},
                                               std::vector<std::string>{"get", "Fast Boot"}}) {
    // The warning goes to stderr and the status stays 0, for a command that shows the board as
    // well as for one that reads an item.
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
  // The board is a direct child of the scratch folder, so one step up from it reaches the outside
  // file.
  const std::string rel_outside = "../" + outside.filename().string();
  // Each record breaks the rule in one place: the staging folder, a replaced or removed name, or
  // either end of a patch. The path "files/../../outside_file" begins inside the board and still
  // ends outside it, so looking at the first component is not enough; ".lock" is inside but must
  // not be removed. Empty lists are spelled json::array() because empty braces would not make an
  // array.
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
    // Both targets are made again in each round, so a deletion caused by one record cannot hide or
    // fake the result of the next.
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
    // With .commit moved aside, a second run finds nothing to report; the kept copy must not set
    // off the message again.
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
  // The link for clock.json dangles, since its target folder is empty: writing through it would
  // create the file there, which the is_empty check below would catch.
  const Case cases[] = {
      {"files", [&] { fs::create_directory_symlink(elsewhere, board() / "files"); }},
      {"clock.json", [&] { fs::create_symlink(elsewhere / "clock.json", board() / "clock.json"); }},
  };
  for (const Case& c : cases) {
    // "files" may be a folder with contents, and either name may be absent; remove_all copes with
    // both.
    fs::remove_all(board() / c.name);
    c.make();
    Outcome o = Boardctl({"set", "Fast Boot", "1", "--save"});
    EXPECT_EQ(o.exit_code, 2) << c.name;
    EXPECT_NE(o.err.find((board() / c.name).string() + ": a symbolic link"), std::string::npos) << o.err;
    EXPECT_TRUE(fs::is_empty(elsewhere)) << c.name << ": written through the link";
    // Removes the link itself, not what it points to.
    fs::remove(board() / c.name);
  }
}

// A record that would reach outside the board through a link (flash.bin, files/ or the staging
// folder itself): nothing is written or moved, the record is put aside and said so, also by a
// run that then refuses the board for its link.
TEST_F(RefusedInput, APlantedRecordWritesNothingThroughALink) {
  const fs::path outside = scratch("outside");
  struct Case {
    const char* what;
    std::function<void()> plant;
    const char* found;  // in the note
    int exit_code;      // a board with a link in it is refused too
  };
  const Case cases[] = {
      {"flash.bin a link",
       [&] {
         fs::copy_file(board() / "flash.bin", outside / "flash.bin");
         fs::remove(board() / "flash.bin");
         fs::create_symlink(outside / "flash.bin", board() / "flash.bin");
         PlantRecord(PatchRecord("flash.bin", ".patch-flash.bin"), {{".patch-flash.bin", PatchBytes(0, 4, "EVIL")}});
       },
       "patches \"flash.bin\", which is a symbolic link", 2},
      {"files/ a link",
       [&] {
         std::ofstream(outside / "x") << "original";
         fs::create_directory_symlink(outside, board() / "files");
         PlantRecord(PatchRecord("files/x", ".patch-x"), {{".patch-x", PatchBytes(0, 4, "EVIL")}});
       },
       "names \"files\", which is a symbolic link", 2},
      {"the staging folder a link",
       [&] {
         std::ofstream(outside / "victim") << "original";
         fs::create_directory_symlink(outside, board() / ".txn-evil");
         std::ofstream(board() / ".commit")
             << json{{"staging", ".txn-evil"}, {"replace", {"victim"}}, {"remove", json::array()}}.dump();
       },
       "names \".txn-evil\" as its staging folder, which is a symbolic link", 0},
  };
  for (const Case& c : cases) {
    fs::remove_all(board());
    fs::remove_all(outside);
    fs::create_directories(outside);
    vboard::InitDirectory(board());
    CloseBoard();
    c.plant();
    std::map<fs::path, std::string> before;
    for (const auto& entry : fs::directory_iterator(outside)) before[entry.path()] = Text(entry.path());
    Outcome o = Boardctl({"get", "Fast Boot"});
    EXPECT_EQ(o.exit_code, c.exit_code) << c.what << ": " << o.err;
    for (const auto& [file, text] : before) EXPECT_EQ(Text(file), text) << c.what << ": " << file;
    EXPECT_FALSE(fs::exists(board() / "victim")) << c.what;
    EXPECT_NE(o.err.find(".commit: a commit record that " + std::string(c.found) +
                         "; it was not carried out and is kept as .rejected-commit-1"),
              std::string::npos)
        << c.what << ": " << o.err;
    EXPECT_EQ(Leftovers(board()), std::vector<std::string>{".rejected-commit-1"}) << c.what;
  }
}

// A record damaged on disk (a patch range past the file's end, one whose size wraps, a patch
// file cut short, a record cut short) is checked whole before any of it is done: it is put
// aside and reported once, and the board opens as it was, for good.
TEST_F(RefusedInput, ADamagedRecordIsSetAsideAndTheBoardOpensAsItWas) {
  const uint64_t flash_size = 16ull << 20;
  struct Case {
    const char* what;
    std::string patch;  // empty: the record itself is cut short
    const char* found;
  };
  const Case cases[] = {
      {"past the end", PatchBytes(flash_size - 16, 100, std::string(100, 'x')), "patches \"flash.bin\" past its end"},
      {"a huge offset", PatchBytes(UINT64_MAX - 615, 4, "EVIL"), "patches \"flash.bin\" past its end"},
      {"a size that wraps", PatchBytes(16, UINT64_MAX, "EVIL"), "patches \"flash.bin\" past its end"},
      {"a patch cut short", PatchBytes(0, 4096, "EVIL"), "names the patch \".txn-1-1/.patch-flash.bin\", which is cut short"},
      {"a second range cut short", PatchBytes(0, 4, "EVIL") + "\x01\x02",
       "names the patch \".txn-1-1/.patch-flash.bin\", which is cut short"},
      {"a record cut short", "", "does not parse (it was cut short or damaged)"},
  };
  vboard::InitDirectory(board());
  CloseBoard();
  const std::vector<uint8_t> flash = ReadBytes(board() / "flash.bin");
  for (const Case& c : cases) {
    if (c.patch.empty()) {
      fs::create_directories(board() / ".txn-1-1");
      std::ofstream(board() / ".txn-1-1" / "variables.json") << "{}";
      std::ofstream(board() / ".commit") << R"({"staging":".txn-1-1","repl)";
    } else {
      PlantRecord(PatchRecord("flash.bin", ".patch-flash.bin"), {{".patch-flash.bin", c.patch}});
    }
    Outcome o = Boardctl({"get", "Fast Boot"});
    EXPECT_EQ(o.exit_code, 0) << c.what << ": " << o.err;
    EXPECT_NE(o.err.find(".commit: a commit record that " + std::string(c.found)), std::string::npos) << c.what << ": " << o.err;
    EXPECT_NE(o.err.find("it was not carried out and is kept as .rejected-commit-1"), std::string::npos) << o.err;
    EXPECT_EQ(ReadBytes(board() / "flash.bin"), flash) << c.what << ": nothing of the record is written";
    EXPECT_EQ(Leftovers(board()), std::vector<std::string>{".rejected-commit-1"}) << c.what;
    for (const std::vector<std::string>& args : {std::vector<std::string>{"get", "Fast Boot"},
                                                std::vector<std::string>{"board", "reset"}}) {
      Outcome again = Boardctl(args);
      EXPECT_EQ(again.exit_code, 0) << c.what << ": " << again.err;
      EXPECT_EQ(again.err.find("commit record"), std::string::npos) << "reported twice: " << again.err;
    }
    fs::remove(board() / ".rejected-commit-1");
  }
}

// What `get` advises for a board whose state file is not one (board init) works: init and reset
// replace whatever stands at a state file's name, removing a folder, a FIFO or a link itself
// (never what it points to), and the board opens after them.
TEST_F(RefusedInput, InitAndResetReplaceWhateverStandsAtAStateFilesName) {
  const fs::path outside = scratch("outside");
  struct Case {
    const char* what;
    const char* name;  // what stands there is replaced by `make`
    std::function<void()> make;
  };
  const Case cases[] = {
      {"a folder", "flash.bin", [&] { fs::create_directories(board() / "flash.bin" / "inner"); }},
      {"a FIFO", "flash.bin", [&] { ASSERT_EQ(::mkfifo((board() / "flash.bin").c_str(), 0600), 0); }},
      {"a link", "flash.bin", [&] { fs::create_symlink(outside / "kept", board() / "flash.bin"); }},
      {"a dangling link", "variables.json", [&] { fs::create_symlink(outside / "none", board() / "variables.json"); }},
      {"a link", "files", [&] { fs::create_directory_symlink(outside, board() / "files"); }},
      {"a link inside", "files", [&] {
         fs::create_directories(board() / "files");
         fs::create_symlink(outside / "kept", board() / "files" / "x");
       }},
  };
  for (const char* command : {"init", "reset"})
    for (const Case& c : cases) {
      fs::remove_all(board());
      fs::remove_all(outside);
      fs::create_directories(outside);
      std::ofstream(outside / "kept") << "outside";
      vboard::InitDirectory(board());
      CloseBoard();
      const std::vector<uint8_t> flash = ReadBytes(board() / "flash.bin");
      fs::remove_all(board() / c.name);
      c.make();
      Outcome o = Boardctl({"board", command});
      const std::string what = std::string(command) + ", " + c.name + " " + c.what;
      EXPECT_EQ(o.exit_code, 0) << what << ": " << o.err;
      EXPECT_EQ(Text(outside / "kept"), "outside") << what;
      EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1) << what;
      Outcome next = Boardctl({"get", "Fast Boot"});
      EXPECT_EQ(next.exit_code, 0) << what << ": " << next.err;
      EXPECT_EQ(ReadBytes(board() / "flash.bin"), flash) << what;
      EXPECT_EQ(Leftovers(board()), std::vector<std::string>{}) << what;
    }
  // Reset reads the board's own profile, so a link there is refused, and init replaces it.
  fs::rename(board() / "profile.json", scratch("profile.json"));
  fs::create_symlink(scratch("profile.json"), board() / "profile.json");
  Outcome reset = Boardctl({"board", "reset"});
  EXPECT_EQ(reset.exit_code, 2);
  EXPECT_NE(reset.err.find("profile.json: a symbolic link; a board keeps its profile in a plain file"), std::string::npos)
      << reset.err;
  EXPECT_EQ(Boardctl({"board", "init"}).exit_code, 0);
  EXPECT_FALSE(fs::is_symlink(board() / "profile.json"));
}

// A board copied with hard links (cp -al) shares its files' bytes: a save patches flash.bin in
// place only when no other name holds it, so the copy keeps the old board, also when the patch
// is carried out from a record a killed run left.
TEST_F(RefusedInput, AHardLinkedCopyKeepsTheOldBoard) {
  namespace fw = firmware;
  vboard::InitDirectory(board());
  CloseBoard();
  const fs::path copy = scratch("copy");
  auto link_copy = [&] {
    fs::remove_all(copy);
    fs::create_directories(copy);
    for (const auto& entry : fs::directory_iterator(board()))
      if (entry.is_regular_file()) fs::create_hard_link(entry.path(), copy / entry.path().filename());
  };
  const std::vector<uint8_t> old_flash = ReadBytes(board() / "flash.bin");
  fw::FirmwareSpec next;
  next.revisions["FV_MAIN"] = 2;
  const std::vector<uint8_t> new_flash = fw::BuildFirmwareImage(next);
  WriteBytes(scratch("new.cap"), fw::BuildCapsule(new_flash, fw::kDefaultCapsuleKey));

  link_copy();
  Outcome update = Flashtool({"update", scratch("new.cap").string(), "--yes"});
  ASSERT_EQ(update.exit_code, 0) << update.err;
  EXPECT_EQ(ReadBytes(board() / "flash.bin"), new_flash);
  EXPECT_EQ(ReadBytes(copy / "flash.bin"), old_flash);

  link_copy();
  PlantRecord(PatchRecord("flash.bin", ".patch-flash.bin"), {{".patch-flash.bin", PatchBytes(0, 4, "EVIL")}});
  Outcome o = Boardctl({"get", "Fast Boot"});
  EXPECT_EQ(o.exit_code, 0) << o.err;
  EXPECT_EQ(Text(board() / "flash.bin").substr(0, 4), "EVIL");
  EXPECT_EQ(ReadBytes(copy / "flash.bin"), new_flash);
  EXPECT_EQ(Leftovers(board()), std::vector<std::string>{});
}

// The board's time is bounded, so that nothing counting on it wraps and loops: a start past
// Clock::kMaxStartMs (some 285,000 years) or a saved position past Clock::kMaxMs is refused,
// naming the key and the file; a board that starts at the maximum runs.
TEST_F(RefusedInput, ATimePastTheClocksMaximumIsRefusedNotAHang) {
  vboard::InitDirectory(board());
  CloseBoard();
  const fs::path file = scratch("clock.json");
  for (const json& start : {json(UINT64_MAX), json("0xFFFFFFFFFFFFFFFF"), json("0xFFFFFFFFFFFFFFF0"),
                            json(vboard::Clock::kMaxStartMs + 1)}) {
    json profile = vboard::DefaultProfile();
    profile["clock"] = {{"start_ms", start}};
    std::ofstream(file) << profile.dump();
    Outcome o = Boardctl({"board", "init", "--profile", file.string()});
    EXPECT_EQ(o.exit_code, 2) << start;
    EXPECT_NE(o.err.find(file.string() + ": /clock/start_ms: "), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("is out of range (at most 0x20000000000000)"), std::string::npos) << o.err;
  }
  json profile = vboard::DefaultProfile();
  profile["clock"] = {{"start_ms", vboard::Clock::kMaxStartMs}};
  std::ofstream(file) << profile.dump();
  ASSERT_EQ(Boardctl({"board", "init", "--profile", file.string()}).exit_code, 0);
  Outcome advance = Boardctl({"--json", "board", "advance", "10s"});
  EXPECT_EQ(advance.exit_code, 0) << advance.err;
  EXPECT_EQ(json::parse(advance.out, nullptr, false).value("to_ms", uint64_t{0}), vboard::Clock::kMaxStartMs + 10000)
      << advance.out;
  EXPECT_EQ(Boardctl({"sensors"}).exit_code, 0);

  std::ofstream(board() / "clock.json") << R"({"now_ms": 18446744073709551600})";
  for (bool flashtool : {false, true}) {
    Outcome o = flashtool ? Flashtool({"version"}) : Boardctl({"board", "show"});
    EXPECT_EQ(o.exit_code, 2) << o.err;
    EXPECT_NE(o.err.find((board() / "clock.json").string() +
                         ": /now_ms: 0xFFFFFFFFFFFFFFF0 is out of range (at most 0x4000000000000000)"),
              std::string::npos)
        << o.err;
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
