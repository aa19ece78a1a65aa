// Runs killed (SIGKILL, by their own pid) at many moments of a save, of a first use and of
// a board init: each board then loads as the old or the new state as a whole, and the next
// run removes what the killed one left. The moments are chosen by a seeded generator over
// the span of an uninterrupted run, measured in polls of the state directory, so the test
// neither sleeps nor times anything; some kills aim at the moment a commit record appears.
#include <fstream>
#include <iostream>
#include <random>

#include <nlohmann/json.hpp>

#include "platform/vboard/board.h"
#include "firmware/capsule.h"
#include "firmware/firmware_image.h"
#include "firmware/flash_layout.h"
#include "platform/vboard/profile_source.h"
#include "platform/vboard/state_dir.h"
#include "tool_runs.h"

namespace board_state_test {
namespace {

namespace fw = firmware;
using nlohmann::json;

constexpr int kKillsPerScenario = 12;
constexpr uint32_t kSeed = 20261224;

// One poll: whether the directory shows a commit in progress.
bool CommitVisible(const fs::path& dir) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec))
    if (entry.path().filename().string().rfind(".commit", 0) == 0) return true;
  return false;
}

class InterruptedRun : public ToolRunTest {
 protected:
  // Polls of `dir` an uninterrupted run of `args` lasts (at least 1). `tool` is
  // BOARDCTL_PATH or FLASHTOOL_PATH.
  int Span(const std::vector<std::string>& args, const fs::path& dir, const char* tool = BOARDCTL_PATH) {
    Child c(tool, args, io());
    int polls = 1;
    while (!c.finished()) {
      CommitVisible(dir);
      ++polls;
    }
    EXPECT_EQ(c.wait().exit_code, 0);
    return polls;
  }
  // Starts `args` and kills it after `polls` polls of `dir`, or as soon as a commit record
  // shows when `at_commit`. Returns whether the kill came before the run ended.
  bool RunAndKill(const std::vector<std::string>& args, const fs::path& dir, int polls, bool at_commit,
                  const char* tool = BOARDCTL_PATH) {
    Child c(tool, args, io());
    for (int i = 0; i < polls && !c.finished(); ++i)
      if (CommitVisible(dir) && at_commit) break;
    const bool killed = !c.finished();
    c.kill();
    c.wait();
    return killed;
  }
  // The next run on `dir`: a reader, which must open the board and leave nothing behind.
  void NextRun(const fs::path& dir) {
    Outcome o = Child(BOARDCTL_PATH, {"--board", dir.string(), "board", "var", "list"}, io()).wait();
    EXPECT_EQ(o.exit_code, 0) << o.err;
    EXPECT_EQ(Leftovers(dir), std::vector<std::string>{});
  }
  // A scenario whose kills all came after their run had ended tested nothing.
  void ExpectKillsLanded(const char* during) {
    std::cout << "kills during " << during << ": " << kills_ << " of " << kKillsPerScenario << "\n";
    EXPECT_GT(kills_, 0) << "no kill landed during " << during;
  }
  std::mt19937 random_{kSeed};
  int kills_ = 0;
};

TEST_F(InterruptedRun, AKilledSaveLeavesTheOldOrTheNewValue) {
  vboard::InitDirectory(board());
  const int span = Span(BoardctlArgs({"board", "var", "set", "OsIndications", "0", "0x80", "--size", "1"}), board());
  uint8_t old_value = 0x80;
  for (int i = 0; i < kKillsPerScenario; ++i) {
    const uint8_t value = uint8_t(i + 1);
    std::vector<std::string> args = BoardctlArgs({"board", "var", "set", "OsIndications", "0",
                                                  std::to_string(value), "--size", "1"});
    kills_ += RunAndKill(args, board(), int(random_() % span), i % 3 == 0);
    NextRun(board());
    const uint8_t now = VariableData(board(), "OsIndications").at(0);
    EXPECT_TRUE(now == old_value || now == value) << "run " << i << ": " << int(now);
    old_value = now;
  }
  ExpectKillsLanded("a save");
}

// An update saves flash.bin as a patch of the sectors it wrote: killed anywhere, also while
// the patch is written in place, every sector reads back whole as one of the images (or
// erased, between an erase and its program).
TEST_F(InterruptedRun, AKilledUpdateLeavesEverySectorWhole) {
  vboard::InitDirectory(board());
  std::vector<std::vector<uint8_t>> images = {fw::BuildFirmwareImage({})};
  std::vector<fs::path> capsules;
  for (uint32_t revision : {2u, 3u}) {
    fw::FirmwareSpec spec;
    spec.revisions = {{"FV_MAIN", revision}, {"FV_RECOVERY", revision}};
    images.push_back(fw::BuildFirmwareImage(spec));
    capsules.push_back(scratch("rev" + std::to_string(revision) + ".cap"));
    WriteBytes(capsules.back(), fw::BuildCapsule(images.back(), fw::kDefaultCapsuleKey));
  }
  const int span = Span(FlashtoolArgs({"update", capsules[0].string(), "--yes"}), board(), FLASHTOOL_PATH);
  for (int i = 0; i < kKillsPerScenario; ++i) {
    kills_ += RunAndKill(FlashtoolArgs({"update", capsules[i % 2].string(), "--yes"}), board(),
                         int(random_() % span), i % 3 == 0, FLASHTOOL_PATH);
    NextRun(board());
    const std::vector<uint8_t> flash = ReadBytes(board() / "flash.bin");
    ASSERT_EQ(flash.size(), fw::kFlashSize);
    for (uint32_t at = 0; at < fw::kFlashSize; at += fw::kSectorSize) {
      const auto sector = flash.begin() + at;
      bool whole = std::all_of(sector, sector + fw::kSectorSize, [](uint8_t b) { return b == 0xFF; });
      for (const auto& image : images) whole = whole || std::equal(sector, sector + fw::kSectorSize, image.begin() + at);
      ASSERT_TRUE(whole) << "run " << i << ": sector " << std::hex << at << " is torn";
    }
  }
  ExpectKillsLanded("an update");
}

TEST_F(InterruptedRun, AKilledFirstUseLeavesNoBoardOrAWholeOne) {
  const int span = Span({"--board", scratch("first-span").string(), "board", "show"}, scratch("first-span"));
  const std::vector<uint8_t> installed = fw::BuildFirmwareImage({});
  for (int i = 0; i < kKillsPerScenario; ++i) {
    const fs::path dir = scratch("first-" + std::to_string(i));
    kills_ += RunAndKill({"--board", dir.string(), "board", "show"}, dir, int(random_() % span), i % 3 == 0);
    NextRun(dir);  // never "has files but no profile.json"
    EXPECT_EQ(json::parse(std::ifstream(dir / "profile.json")), vboard::DefaultProfile());
    EXPECT_EQ(ReadBytes(dir / "flash.bin"), installed);
  }
  ExpectKillsLanded("a first use");
}

TEST_F(InterruptedRun, AKilledBoardInitLeavesTheOldOrTheNewBoardAsAWhole) {
  // Two boards that differ in every file: profile, firmware and a variable.
  json patch = {{"spi_flash", {{"firmware", {{"revisions", {{"FV_MAIN", 2}, {"FV_BB", 3}}}}}}}};
  json other = vboard::DefaultProfileWith(patch);
  for (json& v : other["variables"])
    if (v["name"] == "OsIndications") v["data"] = "05 00 00 00 00 00 00 00";
  struct Board {
    json profile;
    std::vector<uint8_t> flash;
    uint8_t os_indications;
  };
  fw::FirmwareSpec spec;
  spec.revisions = {{"FV_MAIN", 2}, {"FV_BB", 3}};
  const Board boards[2] = {{vboard::DefaultProfile(), fw::BuildFirmwareImage({}), 0x04},
                           {other, fw::BuildFirmwareImage(spec), 0x05}};
  std::ofstream(scratch("a.json")) << boards[0].profile.dump();
  std::ofstream(scratch("b.json")) << boards[1].profile.dump();
  vboard::InitDirectory(board(), scratch("a.json"));
  const int span = Span(BoardctlArgs({"board", "init", "--profile", scratch("b.json").string()}), board());
  for (int i = 0; i < kKillsPerScenario; ++i) {
    const fs::path profile = scratch(i % 2 ? "b.json" : "a.json");
    kills_ += RunAndKill(BoardctlArgs({"board", "init", "--profile", profile.string()}), board(),
                         int(random_() % span), i % 3 == 0);
    NextRun(board());
    const json now = json::parse(std::ifstream(board() / "profile.json"));
    const Board* which = now == boards[0].profile ? &boards[0] : now == boards[1].profile ? &boards[1] : nullptr;
    ASSERT_NE(which, nullptr) << "run " << i << ": a profile that is neither board's";
    EXPECT_EQ(ReadBytes(board() / "flash.bin") == which->flash, true) << "run " << i << ": the other board's flash";
    EXPECT_EQ(VariableData(board(), "OsIndications").at(0), which->os_indications) << "run " << i;
  }
  ExpectKillsLanded("a board init");
}

}  // namespace
}  // namespace board_state_test
