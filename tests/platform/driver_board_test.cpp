// The board of a program that opened none: the driver opens the tools' state directory on its
// first call, holds the lock while a burst of calls runs and lets it go after, and re-reads
// what another run saved.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/hwax/driver_board.h"
#include "platform/hwax/hwax.h"
#include "platform/vboard/current_board.h"
#include "platform/vboard/devices/variable_store.h"
#include "platform/vboard/state_dir.h"
#include "platform/vboard/state_lock.h"
#include "tests/support/scratch_dir.h"

namespace {

// Whether another open file description can take the directory's lock right now.
bool LockIsFree(const std::filesystem::path& dir) {
  int fd = ::open((dir / ".lock").c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free;
}

// Whether byte 0 of the lock file carries a record lock another process would see (a Windows
// program's LockFileEx under Wine takes such locks, and flock does not stop it).
bool RecordLocked(const std::filesystem::path& dir) {
  int fd = ::open((dir / ".lock").c_str(), O_RDWR | O_CLOEXEC);
  struct flock range = {};
  range.l_type = F_WRLCK;
  range.l_whence = SEEK_SET;
  range.l_len = 1;
  ::fcntl(fd, F_OFD_GETLK, &range);
  ::close(fd);
  return range.l_type != F_UNLCK;
}

TEST(BoardLock, IsAlsoARecordLockForProgramsUnderWine) {
  boardkit_test::ScratchDir dir{"record-lock"};
  {
    std::shared_ptr<vboard::BoardLock> lock = vboard::BoardLock::Acquire(dir.path(), vboard::Access::kWrite);
    EXPECT_TRUE(RecordLocked(dir.path()));
  }
  EXPECT_FALSE(RecordLocked(dir.path()));
}

class DriverBoardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hwax::ForgetDriverBoard();
    vboard::Close();
    ::setenv("BOARDKIT_BOARD", scratch_.path().c_str(), 1);
    ::unsetenv("BOARDKIT_BOARD_IN_MEMORY");
  }
  void TearDown() override {
    hwax::ForgetDriverBoard();
    vboard::Close();
    ::unsetenv("BOARDKIT_BOARD");
  }
  uint32_t ReadPort80() {
    uint32_t value = 0;
    EXPECT_EQ(GetPortVal(0x80, &value, 1), 1);
    return value;
  }
  boardkit_test::ScratchDir scratch_{"driver-board"};
};

// Spins until the driver's keeper has let the lock go (a few milliseconds after a call).
void UntilLetGo(const std::filesystem::path& dir) {
  while (!LockIsFree(dir)) {
  }
}

TEST_F(DriverBoardTest, FirstCallOpensTheNamedBoardAndTheLockIsLetGoAfterTheBurst) {
  ReadPort80();
  EXPECT_TRUE(hwax::DriverOwnsBoard());
  EXPECT_TRUE(std::filesystem::exists(scratch_.path() / "profile.json"));
  EXPECT_TRUE(std::filesystem::exists(scratch_.path() / "flash.bin"));
  UntilLetGo(scratch_.path());
  ReadPort80();
  UntilLetGo(scratch_.path());
}

TEST_F(DriverBoardTest, InMemoryWhenAskedAndAnOpenedBoardIsLeftAlone) {
  ::setenv("BOARDKIT_BOARD_IN_MEMORY", "1", 1);
  ReadPort80();
  EXPECT_FALSE(hwax::DriverOwnsBoard());
  EXPECT_TRUE(vboard::Current().state_dir().empty());
  EXPECT_FALSE(std::filesystem::exists(scratch_.path() / "profile.json"));
}

TEST_F(DriverBoardTest, AnotherRunsSaveIsReadBeforeTheNextCall) {
  ReadPort80();
  UntilLetGo(scratch_.path());
  // Another run takes the lock and commits a new variables.json between two calls of this one
  // (a commit renames the file into the directory).
  auto other = vboard::BoardLock::Acquire(scratch_.path(), vboard::Access::kWrite);
  const std::filesystem::path file = scratch_.path() / "variables.json";
  nlohmann::json saved = nlohmann::json::parse(std::ifstream(file));
  saved["variables"].push_back({{"name", "BoardkitTestMarker"},
                                {"guid", "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9"},
                                {"attributes", 7},
                                {"data", "2A"}});
  std::ofstream(scratch_.path() / "variables.new") << saved.dump();
  std::filesystem::rename(scratch_.path() / "variables.new", file);
  other.reset();

  ReadPort80();
  auto seen = vboard::Current().find<vboard::VariableStoreApi>()
                  ->get("BoardkitTestMarker", vboard::parse_guid("EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9"));
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(seen->data, std::vector<uint8_t>{42});
}

}  // namespace
