// A first use, a board init and a save, each ended at every one of its filesystem steps (each
// rename, unlink and fsync, through the state transaction's step hook): a forked child runs
// the change and ends itself with _exit just before step n. The next run must then load the
// old or the new board as a whole, or make the first use's board, and leave nothing behind.
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include <nlohmann/json.hpp>

#include "platform/vboard/board.h"
#include "platform/vboard/devices/variable_store.h"
#include "firmware/firmware_image.h"
#include "platform/vboard/profile_source.h"
#include "platform/vboard/state_dir.h"
#include "platform/vboard/state_transaction.h"
#include "tool_runs.h"

namespace board_state_test {
namespace {

namespace fw = firmware;
using nlohmann::json;

constexpr int kEndedAtStep = 97;

int g_steps = 0;
int g_end_at = 0;  // 0: run to the end

void CountStep(const char*, const fs::path&) {
  if (++g_steps == g_end_at) ::_exit(kEndedAtStep);
}

// Runs `change` in a child that ends itself before step `end_at` (0: never). Returns the
// child's exit code; `steps` gets the number of steps of a run that went to the end.
int RunInChild(const std::function<void()>& change, int end_at, int* steps = nullptr) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe_fds[0]);
    g_steps = 0;
    g_end_at = end_at;
    vboard::SetStateStepHook(&CountStep);
    int code = 0;
    try {
      change();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
      code = 1;
    }
    const int count = g_steps;
    (void)!::write(pipe_fds[1], &count, sizeof count);
    ::_exit(code);
  }
  ::close(pipe_fds[1]);
  int count = 0;
  const bool got = ::read(pipe_fds[0], &count, sizeof count) == sizeof count;
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (steps && got) *steps = count;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class InterruptedStep : public ToolRunTest {
 protected:
  // Ends `change` at each of its steps in turn; after each, `check` looks at the board.
  void EndAtEveryStep(const std::function<void()>& prepare, const std::function<void()>& change,
                      const std::function<void(int step)>& check) {
    prepare();
    int steps = 0;
    ASSERT_EQ(RunInChild(change, 0, &steps), 0);
    ASSERT_GT(steps, 3);
    for (int n = 1; n <= steps; ++n) {
      prepare();
      ASSERT_EQ(RunInChild(change, n), kEndedAtStep) << "step " << n << " of " << steps;
      check(n);
      if (HasFatalFailure()) return;
    }
  }
  uint8_t OsIndications(const fs::path& dir) { return VariableData(dir, "OsIndications").at(0); }
};

TEST_F(InterruptedStep, AFirstUseEndedAtAnyStepLeavesNoBoardOrAWholeOne) {
  const fs::path dir = scratch("first");
  const std::vector<uint8_t> installed = fw::BuildFirmwareImage({});
  EndAtEveryStep([&] { fs::remove_all(dir); },
                 [&] { vboard::OpenDirectory(dir, vboard::Access::kRead); },
                 [&](int step) {
                   // The next run is a reader, and never finds "files but no profile.json".
                   try {
                     vboard::OpenDirectory(dir, vboard::Access::kRead);
                   } catch (const std::exception& e) {
                     FAIL() << "step " << step << ": " << e.what();
                   }
                   CloseBoard();
                   EXPECT_EQ(json::parse(std::ifstream(dir / "profile.json")), vboard::DefaultProfile()) << step;
                   EXPECT_EQ(ReadBytes(dir / "flash.bin") == installed, true) << "step " << step;
                   EXPECT_EQ(Leftovers(dir), std::vector<std::string>{}) << "step " << step;
                 });
}

TEST_F(InterruptedStep, AnInitEndedAtAnyStepLeavesTheOldOrTheNewBoard) {
  json other = vboard::DefaultProfileWith({{"spi_flash", {{"firmware", {{"revisions", {{"FV_MAIN", 2}}}}}}}});
  for (json& v : other["variables"])
    if (v["name"] == "OsIndications") v["data"] = "05 00 00 00 00 00 00 00";
  std::ofstream(scratch("other.json")) << other.dump();
  fw::FirmwareSpec spec;
  spec.revisions = {{"FV_MAIN", 2}};
  const std::vector<uint8_t> old_flash = fw::BuildFirmwareImage({}), new_flash = fw::BuildFirmwareImage(spec);
  EndAtEveryStep([&] { vboard::InitDirectory(board()); },
                 [&] { vboard::InitDirectory(board(), scratch("other.json")); },
                 [&](int step) {
                   const uint8_t os = OsIndications(board());  // the next run carries out the record
                   const json now = json::parse(std::ifstream(board() / "profile.json"));
                   const bool is_new = now == other;
                   ASSERT_TRUE(is_new || now == vboard::DefaultProfile()) << "step " << step;
                   EXPECT_EQ(os, is_new ? 0x05 : 0x04) << "step " << step;
                   EXPECT_EQ(ReadBytes(board() / "flash.bin") == (is_new ? new_flash : old_flash), true)
                       << "step " << step;
                   EXPECT_EQ(Leftovers(board()), std::vector<std::string>{}) << "step " << step;
                 });
}

// An init over a board whose flash.bin is a folder (the way out `get` advises) clears the way
// before its record: ended at any step it leaves the old board's plain files or the new
// board, never a record that cannot complete, and the next init makes the new board.
TEST_F(InterruptedStep, AnInitOverAFolderAtAStateFilesNameEndedAtAnyStepCanBeDoneAgain) {
  json other = vboard::DefaultProfileWith({{"spi_flash", {{"firmware", {{"revisions", {{"FV_MAIN", 2}}}}}}}});
  std::ofstream(scratch("other.json")) << other.dump();
  fw::FirmwareSpec spec;
  spec.revisions = {{"FV_MAIN", 2}};
  const std::vector<uint8_t> new_flash = fw::BuildFirmwareImage(spec);
  EndAtEveryStep(
      [&] {
        vboard::InitDirectory(board());
        fs::remove(board() / "flash.bin");
        fs::create_directories(board() / "flash.bin" / "inner");
        std::ofstream(board() / "flash.bin" / "inner" / "x") << "x";
      },
      [&] { vboard::InitDirectory(board(), scratch("other.json")); },
      [&](int step) {
        const json now = json::parse(std::ifstream(board() / "profile.json"));
        if (now == other) {
          EXPECT_EQ(ReadBytes(board() / "flash.bin") == new_flash, true) << "step " << step;
        }
        std::vector<std::string> notes;
        try {
          notes = vboard::InitDirectory(board(), scratch("other.json"));
        } catch (const std::exception& e) {
          FAIL() << "step " << step << ": " << e.what();
        }
        EXPECT_EQ(notes, std::vector<std::string>{}) << "step " << step;
        EXPECT_EQ(ReadBytes(board() / "flash.bin") == new_flash, true) << "step " << step;
        EXPECT_EQ(Leftovers(board()), std::vector<std::string>{}) << "step " << step;
      });
}

TEST_F(InterruptedStep, ASaveEndedAtAnyStepLeavesTheOldOrTheNewValue) {
  vboard::InitDirectory(board());
  const uint8_t old_value = OsIndications(board());
  EndAtEveryStep([] {},
                 [&] {
                   vboard::Board& b = vboard::OpenDirectory(board(), vboard::Access::kWrite);
                   auto* store = b.find<vboard::VariableStoreApi>();
                   vboard::Variable v;
                   for (const vboard::Variable& each : store->list())
                     if (each.name == "OsIndications") v = each;
                   v.data.at(0) = uint8_t(old_value ^ 0xFF);
                   store->set(v);
                   b.save();
                 },
                 [&](int step) {
                   const uint8_t now = OsIndications(board());
                   EXPECT_TRUE(now == old_value || now == uint8_t(old_value ^ 0xFF)) << "step " << step;
                   EXPECT_EQ(Leftovers(board()), std::vector<std::string>{}) << "step " << step;
                   if (now != old_value) vboard::InitDirectory(board());  // the next round starts from the old value
                 });
}

}  // namespace
}  // namespace board_state_test
