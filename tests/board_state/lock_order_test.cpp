// The order in which runs get the board, shown without timing: this process holds the board
// while children line up (BoardLock::Waiting says when each waits), then lets go and looks
// at what each saw. Also what a run that gives up says, flashtool verify as a reader, and the
// driver's board of a program that opened none, which keeps the lock across a burst of
// calls: another run still gets in at once, and its change is seen at the next call.
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "platform/hwax/driver_board.h"
#include "platform/hwax/hwax.h"
#include "platform/vboard/board.h"
#include "platform/vboard/devices/variable_store.h"
#include "platform/vboard/state_lock.h"
#include "tool_runs.h"

namespace board_state_test {
namespace {

class LockOrder : public ToolRunTest {
 protected:
  void SetUp() override { vboard::InitDirectory(board()); }
  // Spins until N runs wait for the board (or one of them ended early).
  void UntilWaiting(uint32_t n, Child& last) {
    while (vboard::BoardLock::Waiting(board()) < n && !last.finished()) {
    }
    ASSERT_FALSE(last.finished()) << "it did not wait: " << last.wait().err;
  }
  std::string FastBoot(const Outcome& get) { return get.out.substr(0, get.out.find('\n')); }
};

// A reader queued between two writers runs after the first and before the second, however
// the writers loop: nobody that came after it passes it, so it waits only for those ahead.
TEST_F(LockOrder, AReaderIsNotPassedByAWriterThatCameAfterIt) {
  vboard::OpenDirectory(board(), vboard::Access::kWrite);
  Child first(BOARDCTL_PATH, BoardctlArgs({"set", "Fast Boot", "1", "--save"}), io());
  UntilWaiting(1, first);
  Child reader(BOARDCTL_PATH, BoardctlArgs({"get", "Fast Boot"}), io());
  UntilWaiting(2, reader);
  Child second(BOARDCTL_PATH, BoardctlArgs({"set", "Fast Boot", "0", "--save"}), io());
  UntilWaiting(3, second);
  CloseBoard();
  for (Child* c : {&first, &second}) EXPECT_EQ(c->wait().exit_code, 0);
  Outcome read = reader.wait();
  EXPECT_EQ(read.exit_code, 0) << read.err;
  EXPECT_NE(FastBoot(read).find("value 1 "), std::string::npos) << "between the writers: " << read.out;
  EXPECT_EQ(VariableData(board(), "Setup").at(0x02), 0) << "the second writer ran last";
}

// A run that gives up names the holder and its place in the line.
TEST_F(LockOrder, ARunThatGivesUpSaysWhoHoldsTheBoardAndHowManyWaitAheadOfIt) {
  vboard::OpenDirectory(board(), vboard::Access::kWrite);
  Child writer(BOARDCTL_PATH, BoardctlArgs({"set", "Fast Boot", "1", "--save"}), io());
  UntilWaiting(1, writer);
  Outcome late = Boardctl({"get", "Fast Boot"}, {{"BOARDKIT_LOCK_WAIT_MS", "50"}});
  EXPECT_EQ(late.exit_code, 2);
  EXPECT_NE(late.err.find("in use by process " + std::to_string(::getpid())), std::string::npos) << late.err;
  EXPECT_NE(late.err.find("1 run still waiting ahead of this one"), std::string::npos) << late.err;
  CloseBoard();
  EXPECT_EQ(writer.wait().exit_code, 0);
  EXPECT_EQ(vboard::BoardLock::Waiting(board()), 0u) << "the run that gave up left the line";
}

// A killed waiter's place is skipped: the run behind it is not kept out.
TEST_F(LockOrder, AKilledWaitersPlaceIsSkipped) {
  vboard::OpenDirectory(board(), vboard::Access::kWrite);
  Child killed(BOARDCTL_PATH, BoardctlArgs({"set", "Fast Boot", "1", "--save"}), io());
  UntilWaiting(1, killed);
  killed.kill();
  killed.wait();
  CloseBoard();
  Outcome get = Boardctl({"get", "Fast Boot"}, {{"BOARDKIT_LOCK_WAIT_MS", "0"}});
  EXPECT_EQ(get.exit_code, 0) << get.err;
}

// verify writes nothing, so it shares the board with other readers and waits for a writer.
TEST_F(LockOrder, VerifyIsAReader) {
  const fs::path capsule = scratch("installed.cap");
  ASSERT_EQ(Flashtool({"capsule", "build", "--from-board", capsule.string()}).exit_code, 0);
  const std::map<std::string, std::string> no_wait = {{"BOARDKIT_LOCK_WAIT_MS", "0"}};
  vboard::OpenDirectory(board(), vboard::Access::kRead);
  Outcome shared = Flashtool({"verify", capsule.string()}, no_wait);
  EXPECT_EQ(shared.exit_code, 0) << shared.err;
  CloseBoard();
  vboard::OpenDirectory(board(), vboard::Access::kWrite);
  Outcome kept_out = Flashtool({"verify", capsule.string()}, no_wait);
  EXPECT_EQ(kept_out.exit_code, 2);
  EXPECT_NE(kept_out.err.find("in use by process"), std::string::npos) << kept_out.err;
  CloseBoard();
}

// The driver's board of a program that opened none (a Windows program's, here this process's
// own driver calls): it keeps the lock after a call, yet a tool that tries only once gets in,
// and the driver's next call sees what the tool saved.
class DriverBurst : public LockOrder {
 protected:
  void SetUp() override {
    LockOrder::SetUp();
    hwax::ForgetDriverBoard();
    vboard::Close();
    ::setenv("BOARDKIT_BOARD", board().c_str(), 1);
  }
  void TearDown() override {
    hwax::ForgetDriverBoard();
    vboard::Close();
    ::unsetenv("BOARDKIT_BOARD");
  }
  uint8_t FastBootInDriver() {
    uint32_t value = 0;
    EXPECT_EQ(GetPortVal(0x80, &value, 1), 1);  // any driver call
    auto setup = vboard::Current().find<vboard::VariableStoreApi>()->get(
        "Setup", vboard::parse_guid("EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9"));
    return setup ? setup->data.at(0x02) : 0xFF;
  }
};

// A burst that never pauses: the driver holds the board from call to call, and only its look
// for a waiting run after each call lets the tool in.
TEST_F(DriverBurst, AToolGetsInDuringABurstThatNeverPauses) {
  EXPECT_EQ(FastBootInDriver(), 0);
  std::atomic<bool> stop{false};
  std::atomic<long> calls{0};
  std::thread burst([&] {
    uint32_t value = 0;
    while (!stop) {
      GetPortVal(0x80, &value, 1);
      ++calls;
    }
  });
  while (calls == 0) {
  }
  Outcome set = Boardctl({"set", "Fast Boot", "1", "--save"}, {{"BOARDKIT_LOCK_WAIT_MS", "0"}});
  stop = true;
  burst.join();
  EXPECT_EQ(set.exit_code, 0) << set.err;
  EXPECT_EQ(FastBootInDriver(), 1) << "the next call sees the tool's change";
}

TEST_F(DriverBurst, AToolGetsInAtOnceAndTheNextCallSeesItsChange) {
  EXPECT_EQ(FastBootInDriver(), 0);
  for (const char* value : {"1", "0", "1"}) {
    Outcome set = Boardctl({"set", "Fast Boot", value, "--save"}, {{"BOARDKIT_LOCK_WAIT_MS", "0"}});
    EXPECT_EQ(set.exit_code, 0) << set.err;
    EXPECT_EQ(FastBootInDriver(), value[0] - '0');
  }
}

}  // namespace
}  // namespace board_state_test
