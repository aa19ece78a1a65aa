// State directories: first use, init (validate first), reset, atomic writes and the per-user
// default location.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "fresh_board.h"
#include "platform/vboard/file_io.h"
#include "platform/vboard/profile_source.h"
#include "platform/vboard/state_dir.h"
#include "platform/vboard/state_transaction.h"

namespace fs = std::filesystem;
using platform_test::ReadFile;
using platform_test::ScratchDir;
using platform_test::WriteFile;

namespace {

// Every file of DIR with its contents (the lock files are not the board's state).
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
  std::map<std::string, std::string> files;
  // The scan is one level deep and keyed by bare file name. Two snapshots are equal just when the
  // same names hold the same bytes, whatever order the directory lists them in.
  for (const auto& entry : fs::directory_iterator(dir))
    if (const std::string name = entry.path().filename().string(); !vboard::IsLockFile(name))
      files[name] = ReadFile(entry.path());
  return files;
}

// Matches ".tmp" anywhere in the name, not just as its extension, so a temporary with a unique
// suffix after it is found too.
bool HasTemporaryFiles(const fs::path& dir) {
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().filename().string().find(".tmp") != std::string::npos) return true;
  return false;
}

TEST(StateDir, FirstUseStartsFromTheBuiltInProfile) {
  ScratchDir scratch;
  fs::path dir = scratch.path() / "board";  // missing
  vboard::Board& board = vboard::OpenDirectory(dir);
  EXPECT_EQ(board.state_dir(), dir);
  // Compared as parsed JSON, so the layout and key order of the written file do not matter.
  EXPECT_EQ(nlohmann::json::parse(ReadFile(dir / "profile.json")), vboard::DefaultProfile());

  // A directory that exists but is empty counts as first use as well; the next test shows that one
  // foreign file is enough to be refused.
  fs::create_directories(scratch.path() / "empty");
  vboard::OpenDirectory(scratch.path() / "empty");
  EXPECT_TRUE(fs::exists(scratch.path() / "empty" / "profile.json"));
}

TEST(StateDir, ADirectoryThatIsNotABoardIsRefusedAndLeftAlone) {
  ScratchDir scratch;
  WriteFile(scratch.path() / "notes.txt", "mine");
  // Opening and initialising must both refuse. The snapshot below skips lock files, so a lock
  // taken before the refusal would not count as a change.
  EXPECT_THROW(vboard::OpenDirectory(scratch.path()), vboard::ProfileError);
  EXPECT_THROW(vboard::InitDirectory(scratch.path()), vboard::ProfileError);
  EXPECT_EQ(Snapshot(scratch.path()), (std::map<std::string, std::string>{{"notes.txt", "mine"}}));
}

TEST(StateDir, InitWithABadProfileLeavesTheStateUntouched) {
  ScratchDir scratch;
  fs::path dir = scratch.path() / "board";
  vboard::InitDirectory(dir);
  // Taken after a good init, so there is a working board for the failed inits to damage.
  auto before = Snapshot(dir);

  fs::path bad_syntax = scratch.path() / "syntax.json";
  // Two different stages must fail: the double comma is not JSON at all, while the second file
  // parses but gives "base" a string that is no number.
  WriteFile(bad_syntax, "{\"version\": 1,,}");
  fs::path bad_key = scratch.path() / "key.json";
  WriteFile(bad_key, R"({"version": 1, "memory": {"alloc_pool": {"base": "x"}}})");
  for (const fs::path& file : {bad_syntax, bad_key}) {
    try {
      vboard::InitDirectory(dir, file);
      FAIL() << "accepted " << file;
    } catch (const vboard::ProfileError& e) {
      // rfind with position 0 is a "starts with" check: the message must open with the path of the
      // file passed in and a colon, so the user is pointed at that file and not at the board's own
      // profile.json.
      EXPECT_EQ(std::string(e.what()).rfind(file.string() + ":", 0), 0u) << e.what();
    }
  }
  EXPECT_EQ(Snapshot(dir), before);
}

TEST(StateDir, InitReplacesTheProfileAndTheBoardOpensWithIt) {
  ScratchDir scratch;
  fs::path dir = scratch.path() / "board";
  vboard::InitDirectory(dir);
  fs::path profile = scratch.path() / "custom.json";
  WriteFile(profile, platform_test::CoreProfileWith({{"msrs", {{"0xCE", "0x1234"}}}}).dump());
  // Init on a directory that already holds a board is allowed and swaps its profile.
  vboard::InitDirectory(dir, profile);
  EXPECT_EQ(nlohmann::json::parse(ReadFile(dir / "profile.json")), nlohmann::json::parse(ReadFile(profile)));
  // The profile gives the register number and its value as hex strings; opening the board has to
  // turn the pair "0xCE", "0x1234" into a numeric register that reads 0x1234.
  EXPECT_EQ(vboard::OpenDirectory(dir).msrs().read(0xCE), 0x1234u);
  EXPECT_FALSE(HasTemporaryFiles(dir));
}

TEST(StateDir, ResetKeepsTheProfileAndRestoresEveryDevicesSavedState) {
  ScratchDir scratch;
  fs::path dir = scratch.path() / "board";
  vboard::InitDirectory(dir);
  auto initial = Snapshot(dir);
  // Each saved file except the profile is replaced with junk, so the reset has to rebuild it from
  // the profile. The comparison below is byte for byte, which also needs init and reset to write
  // the same bytes for the same profile.
  for (const auto& [name, contents] : initial)
    if (name != "profile.json") WriteFile(dir / name, "changed by a run");
  vboard::ResetDirectory(dir);
  EXPECT_EQ(Snapshot(dir), initial);
}

TEST(StateDir, ResetRefusesAProfileThatNoLongerChecks) {
  ScratchDir scratch;
  fs::path dir = scratch.path() / "board";
  vboard::InitDirectory(dir);

  // Well-formed JSON with a known version, refused for its unknown key.
  WriteFile(dir / "profile.json", R"({"version": 1, "bogus": true})");
  EXPECT_THROW(vboard::ResetDirectory(dir), vboard::ProfileError);
  EXPECT_THROW(vboard::OpenDirectory(dir), vboard::ProfileError);
  // The refused profile stays as it was, so whoever edited it can still correct it.
  EXPECT_EQ(ReadFile(dir / "profile.json"), R"({"version": 1, "bogus": true})");
}

TEST(StateDir, WriteFileAtomicReplacesTheWholeFile) {
  ScratchDir scratch;
  fs::path file = scratch.path() / "flash.bin";
  vboard::WriteFileAtomic(file, std::string(1000, 'a'));
  // The order long, then short matters: writing "short" over the old bytes without truncating
  // would leave 995 of the 1000 'a's behind it.
  vboard::WriteFileAtomic(file, "short");
  EXPECT_EQ(ReadFile(file), "short");
  EXPECT_EQ(Snapshot(scratch.path()).size(), 1u);  // no temporary left
  // The parent directory is not created on the way; a missing one is an error.
  EXPECT_THROW(vboard::WriteFileAtomic(scratch.path() / "missing" / "x", "y"), std::runtime_error);
}

// The environment belongs to the whole process, so these tests put back what they change;
// otherwise later tests in the same binary would see the made-up paths.
class DefaultStateDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"BOARDKIT_BOARD", "XDG_STATE_HOME", "HOME"}) {
      const char* value = std::getenv(name);
      // An unset variable is kept as nullopt, apart from one set to an empty string, so that
      // TearDown can restore either. The value is copied because a later setenv may invalidate the
      // pointer from getenv.
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(DefaultStateDirTest, BoardkitBoardThenXdgStateHomeThenHome) {
  // All three are set at first, then taken away in order of precedence, so each expectation shows
  // which one wins over those still set.
  setenv("HOME", "/home/u", 1);
  setenv("XDG_STATE_HOME", "/xdg", 1);
  setenv("BOARDKIT_BOARD", "/boards/one", 1);
  EXPECT_EQ(vboard::DefaultStateDir(), fs::path("/boards/one"));
  unsetenv("BOARDKIT_BOARD");
  EXPECT_EQ(vboard::DefaultStateDir(), fs::path("/xdg/boardkit"));
  // An empty XDG_STATE_HOME counts as unset: the path falls back to .local/state under HOME
  // instead of becoming "/boardkit".
  setenv("XDG_STATE_HOME", "", 1);
  EXPECT_EQ(vboard::DefaultStateDir(), fs::path("/home/u/.local/state/boardkit"));
}

}  // namespace
