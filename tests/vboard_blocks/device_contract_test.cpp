// What the board holds devices to: only declared MSRs answer, a fault rule must name an
// operation some device understands, and a power loss halts the board instead of ending
// the process.
#include <gtest/gtest.h>

#include "platform/hwax/hwax.h"
#include "platform/hwax/hwax_control.h"
#include "platform/vboard/board.h"
#include "platform/vboard/current_board.h"
#include "platform/vboard/profile_source.h"

namespace {

// Opens a board from a profile, drives it through the C driver calls, and checks the outcome
// through the board object, its trace and the Hwax control calls. The board opened last is the one
// the driver calls act on, so the open comes first in a test. Refusals show up in two ways: as a
// ProfileError when a profile is opened, and as a 0 or null result from a driver or control call.
TEST(Msrs, AnUndeclaredMsrFailsThroughTheDriverAndIsTraced) {
  vboard::Board& board = vboard::OpenProfileText(R"({"version": 1, "msrs": {"0x198": "0x1C00"}})");
  // The two markers differ from 0x1C00, so a value written back by the failing read would show.
  // The failing write below also takes them as its data.
  uint32_t halves[2] = {0xAAAA, 0xBBBB};
  EXPECT_EQ(HWAX_ReadMSR(0x199, halves), 0);
  EXPECT_EQ(halves[0], 0xAAAAu) << "nothing is written back for a faulting read";
  EXPECT_EQ(HWAX_WriteMSR(0x199, halves), 0);
  EXPECT_FALSE(board.msrs().known(0x199)) << "a failed write declares nothing";
  ASSERT_EQ(HWAX_ReadMSR(0x198, halves), 1);
  EXPECT_EQ(halves[0], 0x1C00u);

  const auto raw = board.trace().of("HWAX_ReadMSR");
  // The filter is by operation name, so the failed HWAX_WriteMSR is left out and the two reads
  // remain.
  ASSERT_EQ(raw.size(), 2u);
  EXPECT_TRUE(raw[0].failed);
  EXPECT_FALSE(raw[1].failed);
  const auto decoded = board.trace().of("msr");
  // Three MSR calls were made but two decoded events are expected: the refused read and the
  // refused write of 0x199. The successful read of 0x198 adds none.
  ASSERT_EQ(decoded.size(), 2u);
  EXPECT_EQ(decoded[0].args["index"], "0x199");
  EXPECT_EQ(decoded[0].args["access"], "read");
  EXPECT_EQ(decoded[1].args["access"], "write");
  EXPECT_EQ(decoded[0].seq, raw[0].seq + 1) << "the decoded event follows the driver call";
}

TEST(Faults, AnOperationNoDeviceUnderstandsIsRefusedWithTheValidNames) {
  try {
    vboard::OpenProfile(vboard::DefaultProfileWith({{"faults", {{{"op", "flash.erse"}, {"nth", 1}}}}}));
    FAIL() << "flash.erse was accepted";
  } catch (const vboard::ProfileError& e) {
    const std::string text = e.what();
    EXPECT_NE(text.find("/faults/0/op: no device of this board understands the fault operation \"flash.erse\""),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("flash.erase, flash.erase_status"), std::string::npos) << text;
    EXPECT_NE(text.find("MapPhysToLin"), std::string::npos) << text;
  }
  // A good board has to be open before rules can be added at run time. There the same kind of
  // mistake comes back as 0 with the name in HwaxLastError(), not as an exception.
  vboard::OpenProfile(vboard::DefaultProfile());
  EXPECT_EQ(HwaxAddFault(R"({"op": "MapPhysToLn"})"), 0);
  EXPECT_NE(std::string(HwaxLastError()).find("\"MapPhysToLn\""), std::string::npos) << HwaxLastError();
  EXPECT_EQ(HwaxAddFault(R"({"op": "MapPhysToLin", "nth": 1})"), 1);
}

TEST(Halt, AHaltedBoardRunsNothingUntilItIsOpenedAgain) {
  vboard::Board& board = vboard::OpenProfileText(R"({"version": 1, "msrs": {"0x10": 5},
      "memory": {"regions": [{"name": "ram", "base": "0x1000", "size": "0x1000"}]}})");
  HWAX_HANDLE h = nullptr;
  void* open = MapPhysToLin(0x1000, 16, &h);
  ASSERT_NE(open, nullptr);
  int calls = 0;
  // This handler just counts and returns, so halt() comes back here and the test can go on to
  // probe the halted board.
  board.set_halt_handler([&](const vboard::BoardHalt&) { ++calls; });
  board.halt(vboard::BoardHalt::kReset, "reset by the test");
  board.halt(vboard::BoardHalt::kPowerLoss, "a second halt changes nothing");
  EXPECT_EQ(calls, 1);
  char detail[64];
  // The first halt wins: kind and detail still describe the reset, not the later power loss.
  EXPECT_EQ(HwaxBoardHalted(detail, sizeof detail), HWAX_HALT_RESET);
  EXPECT_STREQ(detail, "reset by the test");

  uint32_t halves[2] = {};
  EXPECT_EQ(HWAX_ReadMSR(0x10, halves), 0);
  uint32_t port = 0;
  EXPECT_EQ(GetPortVal(0x80, &port, 1), 0);
  HWAX_HANDLE other = nullptr;
  EXPECT_EQ(MapPhysToLin(0x1000, 16, &other), nullptr);
  EXPECT_EQ(UnmapPhysicalMemory(h, open), 1) << "a mapping made before the halt is still released";
  EXPECT_EQ(HwaxOpenMappings(), 0u);

  ASSERT_EQ(HwaxResetBoard(), 1);
  EXPECT_EQ(HwaxBoardHalted(nullptr, 0), 0);
  // The register answers again because the reset board has the same profile, with MSR 0x10
  // declared.
  EXPECT_EQ(HWAX_ReadMSR(0x10, halves), 1);
}

// The FADT's reset register: RST_CPU resets the board, which halts for its host to act.
TEST(Halt, TheResetRegisterResetsTheBoard) {
  vboard::OpenProfileText(R"({"version": 1})");
  SetPortVal(0xCF9, 0x02, 1);
  EXPECT_EQ(HwaxBoardHalted(nullptr, 0), 0) << "SYS_RST alone only chooses the kind of reset";
  // 0x06 is 0x02 with bit 2 (RST_CPU) added, and that bit is what triggers the halt.
  SetPortVal(0xCF9, 0x06, 1);
  char detail[80];
  EXPECT_EQ(HwaxBoardHalted(detail, sizeof detail), HWAX_HALT_RESET);
  EXPECT_STREQ(detail, "hard reset through port 0xCF9 (value 0x6)");
}

}  // namespace
