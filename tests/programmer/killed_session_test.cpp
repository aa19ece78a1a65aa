// A programmer session killed at any moment leaves the board it found or the one its client
// made, never a mix: killed while the client works (nothing saved yet), and killed at every
// step of its save (the state transaction finishes or drops it at the next open).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "file_bytes.h"
#include "platform/hwax/host_flash_chip.h"
#include "platform/vboard/state_transaction.h"
#include "programmer_process.h"
#include "scratch_dir.h"

namespace programmer_test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Serprog frames: an SPI operation writing `out` and reading nothing.
Bytes SpiFrame(const Bytes& out) {
  Bytes frame = {0x13, uint8_t(out.size()), uint8_t(out.size() >> 8), uint8_t(out.size() >> 16), 0, 0, 0};
  frame.insert(frame.end(), out.begin(), out.end());
  return frame;
}

// The change both tests make: the sector at 0x6D0000 erased, its first page programmed.
const Bytes kPageData(256, 0x5A);

void Change(hwax::FlashChipSession& chip) {
  const Bytes steps[] = {{0x06}, {0x20, 0x6D, 0x00, 0x00}};
  for (const Bytes& s : steps) chip.transfer(s.data(), s.size(), nullptr, 0);
  chip.pass(1'000'000'000);
  Bytes program = {0x06};
  chip.transfer(program.data(), 1, nullptr, 0);
  program = {0x02, 0x6D, 0x00, 0x00};
  program.insert(program.end(), kPageData.begin(), kPageData.end());
  chip.transfer(program.data(), program.size(), nullptr, 0);
}

Bytes Changed(Bytes image) {
  std::fill(image.begin() + 0x6D0000, image.begin() + 0x6D1000, 0xFF);
  std::copy(kPageData.begin(), kPageData.end(), image.begin() + 0x6D0000);
  return image;
}

// The flash.bin the next run sees (opening the board finishes or drops a killed save).
Bytes FlashAfterRecovery(const fs::path& board) {
  hwax::FlashChipSession::Open(board);
  return boardkit_test::ReadFileBytes(board / "flash.bin");
}

TEST(KilledSession, WhileItsClientWorksLeavesTheBoardAsItWas) {
  boardkit_test::ScratchDir scratch("programmer-test");
  const fs::path board = scratch.path() / "board";
  hwax::FlashChipSession::Open(board)->save();
  const Bytes before = boardkit_test::ReadFileBytes(board / "flash.bin");
  {
    ProgrammerProcess programmer(board);
    RawClient client(programmer.port());
    Bytes frames = SpiFrame({0x06});
    for (const Bytes& f : {SpiFrame({0x20, 0x6D, 0x00, 0x00}), SpiFrame({0x05})}) frames.insert(frames.end(), f.begin(), f.end());
    client.send(frames);
    ASSERT_EQ(client.receive(3), (Bytes{0x06, 0x06, 0x06})) << "the erase was carried out on the chip";
    programmer.kill_now();
  }
  EXPECT_TRUE(FlashAfterRecovery(board) == before);
}

int g_kill_at = 0;
int g_steps = 0;
void KillAtStep(const char*, const fs::path&) {
  if (++g_steps == g_kill_at) ::_exit(9);
}

TEST(KilledSession, AtAnyStepOfItsSaveLeavesTheOldBoardOrTheNew) {
  boardkit_test::ScratchDir scratch("programmer-test");
  const fs::path board = scratch.path() / "board";
  hwax::FlashChipSession::Open(board)->save();
  const Bytes before = boardkit_test::ReadFileBytes(board / "flash.bin");
  const Bytes after = Changed(before);
  bool saved = false;
  int olds = 0;
  for (int step = 1; step < 100 && !saved; ++step) {
    const pid_t child = ::fork();
    if (child == 0) {
      g_kill_at = step;
      vboard::SetStateStepHook(KillAtStep);
      auto chip = hwax::FlashChipSession::Open(board);
      Change(*chip);
      chip->save();
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << step;
    saved = WEXITSTATUS(status) == 0;
    const Bytes now = FlashAfterRecovery(board);
    const bool old_board = now == before, new_board = now == after;
    EXPECT_TRUE(old_board || new_board) << "killed at step " << step;
    olds += old_board;
    if (new_board && !saved) {
      // The save was past its commit record: the board is the new one from here on.
      saved = true;
    }
  }
  EXPECT_TRUE(saved);
  EXPECT_GT(olds, 0) << "some step came before the commit";
}

}  // namespace
}  // namespace programmer_test
