// boardctl board init | show | reset on state directories, and where the board lives.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/vboard/profile_source.h"
#include "run_boardctl.h"

namespace boardctl_test {
namespace {

using nlohmann::json;

// Checks the board subcommands by exit code, printed output and the files left in board_dir().
// Runs within a test share that directory, so a later show tells what an earlier init or reset
// saved. Profiles are compared as parsed JSON, which leaves key order and spacing out of it.
// Refusals are checked from both sides: the message names the cause, and the saved profile keeps
// its exact bytes.
class BoardState : public BoardctlTest {};

// No init comes first: show itself has to create the board, which is why profile.json exists
// afterwards.
TEST_F(BoardState, AFreshBoardShowsTheBuiltInProfile) {
  const RunResult r = Run({"board", "show", "--json"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.json(), vboard::DefaultProfile());
  EXPECT_EQ(r.out_lines().size(), 1u);
  EXPECT_TRUE(std::filesystem::exists(board_dir() / "profile.json"));
}

TEST_F(BoardState, InitFromAProfileFileAndShowItBack) {
  json profile = vboard::DefaultProfile();
  // One value differs from the built-in profile; otherwise the round trip would also pass if
  // --profile were ignored.
  profile["clock"]["start_ms"] = 1234;
  const auto file = WriteFile("mine.json", profile.dump(2));
  const RunResult init = Run({"board", "init", "--profile", file.string()});
  ASSERT_EQ(init.exit_code, 0) << init.err;
  EXPECT_NE(init.out.find("mine.json"), std::string::npos) << init.out;
  EXPECT_EQ(Run({"board", "show", "--json"}).json(), profile);
  EXPECT_EQ(Run({"--json", "board", "show"}).json(), profile);

  EXPECT_EQ(Run({"board", "reset"}).exit_code, 0);
  EXPECT_EQ(Run({"board", "show", "--json"}).json(), profile);  // reset keeps the profile
  // Unlike reset, init without --profile puts the built-in profile back in place of the saved one.
  EXPECT_EQ(Run({"board", "init"}).exit_code, 0);
  EXPECT_EQ(Run({"board", "show", "--json"}).json(), vboard::DefaultProfile());
}

// Each device writes its own section of the state; the text form shows it after the profile.
TEST_F(BoardState, ShowPrintsTheDevicesStateUnderTheProfile) {
  json profile = vboard::DefaultProfile();
  // The extra braces make functions an array holding one object. The ids go in as 0x8086 and
  // 0xA323 and come out in the state as 8086:a323, lower case and without the prefix.
  profile["pci"] = {{"functions", {{{"address", "00:1f.4"}, {"vendor", "0x8086"}, {"device", "0xA323"}}}}};
  ASSERT_EQ(Run({"board", "init", "--profile", WriteFile("pci.json", profile.dump()).string()}).exit_code, 0);
  const RunResult state = Run({"board", "show", "--state"});
  ASSERT_EQ(state.exit_code, 0) << state.err;
  EXPECT_EQ(state.json()["spi_flash"]["erases"], 0);
  EXPECT_EQ(state.json()["board"]["pci"]["00:1f.4"], "8086:a323");
  const RunResult text = Run({"board", "show"});
  const size_t at = text.out.find("\nstate:\n");
  ASSERT_NE(at, std::string::npos) << text.out;
  EXPECT_EQ(json::parse(text.out.substr(0, at)), profile);
  // The separator is 8 characters long (newline, "state:", newline), so at + 8 is where the
  // state's JSON begins.
  EXPECT_EQ(json::parse(text.out.substr(at + 8)), state.json());
}

TEST_F(BoardState, AMalformedProfileIsRefusedAndLeavesTheStateUntouched) {
  ASSERT_EQ(Run({"board", "init"}).exit_code, 0);
  const std::string before = ReadFile(board_dir() / "profile.json");
  struct Case {
    const char* file;
    const char* text;
    const char* says;
  };
  const Case cases[] = {
      {"syntax.json", "{\n  \"version\": 1,\n  \"msrs\": {,\n}\n", "syntax.json:3"},
      {"version.json", R"({"version": "one"})", "version"},
      {"missing.json", nullptr, "missing.json"},
  };
  for (const Case& c : cases) {
    // A null text means the file is not written, so the path handed to init names nothing.
    const auto file = c.text ? WriteFile(c.file, c.text) : temp() / c.file;
    const RunResult r = Run({"board", "init", "--profile", file.string()});
    EXPECT_EQ(r.exit_code, 2) << c.file << r.out;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.file << ": " << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_EQ(ReadFile(board_dir() / "profile.json"), before) << c.file;
  }
  EXPECT_EQ(Run({"--json", "get", "Item flag"}).exit_code, 0);
}

TEST_F(BoardState, ABrokenSavedProfileIsReportedAndLeftForTheUser) {
  ASSERT_EQ(Run({"board", "init"}).exit_code, 0);
  const auto saved = board_dir() / "profile.json";
  // The temporary stream closes at the end of this statement, so the cut-off JSON is on disk
  // before the next run reads it.
  std::ofstream(saved, std::ios::trunc) << "{\"version\": 1,";
  const RunResult r = Run({"items"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("profile.json"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("board init"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(saved), "{\"version\": 1,");
}

TEST_F(BoardState, WithoutBoardTheToolUsesBoardkitBoard) {
  const auto elsewhere = temp() / "default-board";
  const RunResult r = RunBoardctl({"board", "init"}, elsewhere);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(std::filesystem::exists(elsewhere / "profile.json"));
  // A run that ignored the directory it was given and used the fixture's would have created this
  // one.
  EXPECT_FALSE(std::filesystem::exists(board_dir()));
}

}  // namespace
}  // namespace boardctl_test
