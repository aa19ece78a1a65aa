// The ACPI global lock against the board firmware's side of it: waits on the virtual clock,
// give-up paths, and the release signal.
#include <gtest/gtest.h>

#include "fwaccess_probe.h"
#include "platform/hwax/hwax.h"
#include "platform/vboard/profile.h"

namespace {

using fwtest::FwaccessProbe;
using nlohmann::json;

// Runs the taking and releasing of the ACPI global lock against a simulated board whose firmware
// may hold the lock for a while, forever or not at all. A JSON patch sets the firmware's
// behaviour, the probe is built from it, and the tests compare return value, virtual time, lock
// word and traced port writes. The lock is the dword at offset 16 of the FACS, with Pending in bit
// 0 and Owned in bit 1: 0x2 is held, 0x3 is held with a waiter. Release tests must acquire first,
// then clear the trace so that it shows the release alone.
uint32_t LockWord(FwaccessProbe& fw) {
  uint32_t word = 0;
  fw.board().memory().read(fw.acpi().table_address("facs") + 16, &word, 4);
  return word;
}

// Plants a word behind the code under test, which lets a test play the firmware's part at a chosen
// moment.
void SetLockWord(FwaccessProbe& fw, uint32_t word) {
  fw.board().memory().write(fw.acpi().table_address("facs") + 16, &word, 4);
}

json Lock(json settings) { return {{"global_lock", std::move(settings)}}; }

struct AcquireCase {
  const char* name;
  json patch;
  // A failed attempt costs one 1 ms sleep, so 1000 attempts take 1000 ms; 0 means no limit.
  uint32_t attempts;
  uint32_t taken;
  uint64_t min_ms, max_ms;  // virtual time the attempt took
  uint32_t word_after;      // the lock word once AcquireGlobalLock returned
};

// The instantiation runs as Firmware/Acquire, so the plain TEST(Acquire, ...) cases below form a
// separate suite.
class Acquire : public ::testing::TestWithParam<AcquireCase> {};

TEST_P(Acquire, TakesTheLockOrGivesUp) {
  const AcquireCase& c = GetParam();
  FwaccessProbe fw(c.patch);
  const uint64_t start = fw.board().clock().now();
  EXPECT_EQ(fw.AcquireGlobalLock(c.attempts), c.taken);
  const uint64_t took = fw.board().clock().now() - start;
  EXPECT_GE(took, c.min_ms);
  EXPECT_LE(took, c.max_ms);
  EXPECT_EQ(LockWord(fw), c.word_after);
  EXPECT_EQ(fw.open_mappings(), c.taken) << "a lock taken keeps the FACS mapped until its release";
  if (c.taken) fw.ReleaseGlobalLock();
  EXPECT_EQ(fw.open_mappings(), 0u);
}

// A waiter that gives up leaves Pending behind: 0x2 | 0x1 = 0x3. The wait for GBL_EN has its own
// limit of 10000 ms, whatever the attempt count, and leaves the word at 0. Without the event block
// or the FACS the call fails at once.
INSTANTIATE_TEST_SUITE_P(
    Firmware, Acquire,
    ::testing::Values(
        AcquireCase{"free", json::object(), 3000, 1, 0, 0, 0x2},
        // The waiter sets Pending; the firmware gives the lock back at 5 ms.
        AcquireCase{"held_for_5ms", Lock({{"firmware_hold", 5}}), 3000, 1, 5, 7, 0x2},
        AcquireCase{"held_for_5ms_no_limit", Lock({{"firmware_hold", 5}}), 0, 1, 5, 7, 0x2},
        AcquireCase{"held_forever", Lock({{"firmware_hold", "forever"}}), 3000, 0, 3000, 3000, 0x3},
        AcquireCase{"held_longer_than_1000_attempts", Lock({{"firmware_hold", 1500}}), 1000, 0, 1000, 1000, 0x3},
        AcquireCase{"gbl_en_clear", Lock({{"gbl_en", false}}), 3000, 0, 10000, 10000, 0x0},
        AcquireCase{"gbl_en_set_after_50ms", Lock({{"gbl_en", false}, {"gbl_en_after_ms", 50}}), 3000, 1, 50, 50, 0x2},
        AcquireCase{"no_pm1_event_block", json{{"acpi", {{"fadt", {{"pm1a_evt_blk", 0}}}}}}, 3000, 0, 0, 0, 0x0},
        AcquireCase{"no_facs", json{{"acpi", {{"fadt", {{"firmware_ctrl", 0}}}}}}, 3000, 0, 0, 0, 0x0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Acquire, GivesUpAfterExactly3000Attempts) {
  FwaccessProbe fw(Lock({{"firmware_hold", "forever"}}));
  fw.board().trace().clear();
  EXPECT_EQ(fw.AcquireGlobalLock(3000), 0u);
  // The last failed attempt sleeps too, hence 3000 and not 2999.
  EXPECT_EQ(fw.events("Sleep").size(), 3000u);
  EXPECT_EQ(fw.events("MapPhysToLin").size(), 1u) << "the FACS is mapped once for all attempts";
}

TEST(Acquire, FirmwareSignalsItsReleaseToTheWaiter) {
  FwaccessProbe fw(Lock({{"firmware_hold", 5}}));
  ASSERT_EQ(fw.AcquireGlobalLock(3000), 1u);
  uint32_t status = 0;
  GetPortVal(0x1800, &status, 2);
  EXPECT_EQ(status & 0x20, 0x20u) << "GBL_STS: the firmware saw Pending when it let go";
}

struct PortWrite {
  uint16_t port;
  uint32_t value;
};

std::vector<PortWrite> PortWrites(FwaccessProbe& fw) {
  std::vector<PortWrite> writes;
  // The trace keeps arguments as text and in call order, so the values are parsed back and the
  // order can be checked.
  for (const vboard::TraceEvent& e : fw.events("SetPortVal"))
    writes.push_back({uint16_t(vboard::ParseUnsigned(e.args["port"])), uint32_t(vboard::ParseUnsigned(e.args["value"]))});
  return writes;
}

TEST(Release, WithPendingSetSignalsOnTheThreePortsInOrder) {
  FwaccessProbe fw(Lock({{"release_register", "0x11"}}));
  ASSERT_EQ(fw.AcquireGlobalLock(3000), 1u);
  SetLockWord(fw, 0x3);  // the firmware queued behind us
  fw.board().trace().clear();
  fw.ReleaseGlobalLock();
  EXPECT_EQ(LockWord(fw), 0u);
  const std::vector<PortWrite> writes = PortWrites(fw);
  ASSERT_EQ(writes.size(), 3u);
  EXPECT_EQ(writes[0].port, 0x1802);  // PM1_EN: GBL_EN kept set
  EXPECT_EQ(writes[0].value, 0x20u);
  EXPECT_EQ(writes[1].port, 0x1800);  // PM1_STS: GBL_STS
  EXPECT_EQ(writes[1].value & 0x20, 0x20u);
  EXPECT_EQ(writes[2].port, 0x1830);  // the BIOS-release bit, the register's other bits kept
  // The register starts at 0x11 and the release bit is ORed in: 0x11 | 0x80 = 0x91.
  EXPECT_EQ(writes[2].value, 0x91u);
  bool seen = false;
  for (const vboard::TraceEvent& e : fw.events("global_lock")) seen = seen || e.args["event"] == "release signal";
  EXPECT_TRUE(seen) << "the firmware saw the release signal";
  EXPECT_EQ(fw.open_mappings(), 0u);
}

// PM1_STS is write 1 to clear: the release signal writes GBL_STS alone, and the events
// already pending there (here TMR_STS and BM_STS) stay for the operating system.
TEST(Release, SignalClearsNoOtherStatusBit) {
  FwaccessProbe fw(Lock({{"pm1_sts", "0x0111"}}));
  ASSERT_EQ(fw.AcquireGlobalLock(3000), 1u);
  SetLockWord(fw, 0x3);
  fw.board().trace().clear();
  fw.ReleaseGlobalLock();
  const std::vector<PortWrite> writes = PortWrites(fw);
  ASSERT_EQ(writes.size(), 3u);
  EXPECT_EQ(writes[1].port, 0x1800);
  EXPECT_EQ(writes[1].value, 0x20u);
  uint32_t status = 0;
  GetPortVal(0x1800, &status, 2);
  EXPECT_EQ(status & 0xFFFF, 0x0111u);
}

// The lock we own is given back through the acquire's mapping: a FACS that cannot be mapped
// again at the release does not leave it Owned.
TEST(Release, GivesTheLockBackWhenTheFacsCannotBeMappedAgain) {
  FwaccessProbe fw;
  ASSERT_EQ(fw.AcquireGlobalLock(3000), 1u);
  fw.board().add_fault({{"op", "MapPhysToLin"}, {"address", vboard::HexText(fw.acpi().table_address("facs"))}});
  fw.ReleaseGlobalLock();
  EXPECT_EQ(LockWord(fw), 0u);
  EXPECT_EQ(fw.open_mappings(), 0u);
  // A release with nothing held maps the FACS itself; now that fails and nothing changes.
  SetLockWord(fw, 0x2);
  fw.ReleaseGlobalLock();
  EXPECT_EQ(LockWord(fw), 0x2u);
  EXPECT_EQ(fw.open_mappings(), 0u);
}

// Port 0 would be the DMA controller: without a PM1a event block the release clears the
// word and writes no port, Pending or not.
TEST(Release, WithoutAnEventPortWritesNoPort) {
  FwaccessProbe fw(json{{"acpi", {{"fadt", {{"pm1a_evt_blk", 0}}}}}});
  SetLockWord(fw, 0x3);
  fw.board().trace().clear();
  fw.ReleaseGlobalLock();
  EXPECT_EQ(LockWord(fw), 0u);
  EXPECT_TRUE(fw.events("SetPortVal").empty());
  EXPECT_EQ(fw.open_mappings(), 0u);
}

// Here the word is 0x2 at release: nobody waits, so clearing it is enough and no signal is due.
TEST(Release, WithoutPendingWritesNoPort) {
  FwaccessProbe fw;
  ASSERT_EQ(fw.AcquireGlobalLock(3000), 1u);
  fw.board().trace().clear();
  fw.ReleaseGlobalLock();
  EXPECT_EQ(LockWord(fw), 0u);
  EXPECT_TRUE(fw.events("SetPortVal").empty());
}

}  // namespace
