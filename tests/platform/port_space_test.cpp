// I/O ports through HWAX: unclaimed ports, access sizes, claims and the profile's latches.
#include <gtest/gtest.h>

#include "fresh_board.h"
#include "platform/hwax/hwax.h"

using platform_test::FreshBoard;

namespace {

TEST(PortSpace, UnclaimedPortsReadAllOnesOfTheSizeAndIgnoreWrites) {
  FreshBoard();
  struct Case {
    uint32_t size;
    uint32_t expected;  // *value after the read, which started as 0x12345678
  } cases[] = {{1, 0x123456FF}, {2, 0x1234FFFF}, {4, 0xFFFFFFFF}};
  // A read replaces only the low c.size bytes of the caller's value: at size 2 the 0x5678 half
  // becomes 0xFFFF and 0x1234 stays.
  for (const Case& c : cases) {
    EXPECT_EQ(SetPortVal(0x300, 0, c.size), 1);
    uint32_t value = 0x12345678;
    EXPECT_EQ(GetPortVal(0x300, &value, c.size), 1);
    EXPECT_EQ(value, c.expected) << "size " << c.size;
  }
  // Size 3 is refused with 0 and must leave the caller's value alone, so the 7 survives.
  uint32_t value = 7;
  EXPECT_EQ(GetPortVal(0x300, &value, 3), 0);
  EXPECT_EQ(value, 7u);
}

TEST(PortSpace, ProfileLatchesReadTheirValueAndKeepWrites) {
  FreshBoard({{"ports", {{{"port", "0x61"}, {"value", "0x20"}},
                         {{"port", "0x92"}, {"value", 2}, {"read_only", true}}}}});
  uint32_t value = 0;
  GetPortVal(0x61, &value, 1);
  EXPECT_EQ(value, 0x20u);
  // At size 1 only the low byte of 0x1234 reaches the latch, which then reads 0x34. The upper
  // bytes of value are still zero from its start, so the whole word can be compared.
  SetPortVal(0x61, 0x1234, 1);
  GetPortVal(0x61, &value, 1);
  EXPECT_EQ(value, 0x34u);
  SetPortVal(0x92, 0xFF, 1);
  GetPortVal(0x92, &value, 1);
  EXPECT_EQ(value, 0x02u);
}

TEST(PortSpace, ASecondClaimOfAPortIsAProfileError) {
  // The latch list claims the SMI command port that the SMI device already holds.
  try {
    // The throw has to come while the board is being built; FAIL is reached only if the second
    // claim is accepted.
    FreshBoard({{"ports", {{{"port", "0xB2"}}}}});
    FAIL() << "expected a ProfileError";
  } catch (const vboard::ProfileError& e) {
    EXPECT_NE(std::string(e.what()).find("0xB2 is already claimed"), std::string::npos) << e.what();
  }
}

TEST(MsrFile, ProfileValuesReadLowHalfFirstAndWritesStick) {
  // The 64-bit text splits into 0x00001C00 for halves[0] and 0x00002718 for halves[1].
  FreshBoard({{"msrs", {{"0x198", "0x0000271800001C00"}, {"0x199", "0x0"}}}});
  uint32_t halves[2] = {};
  ASSERT_EQ(HWAX_ReadMSR(0x198, halves), 1);
  EXPECT_EQ(halves[0], 0x00001C00u);
  EXPECT_EQ(halves[1], 0x00002718u);
  uint32_t write[2] = {0x11, 0x22};
  HWAX_WriteMSR(0x199, write);
  HWAX_ReadMSR(0x199, halves);
  EXPECT_EQ(halves[0], 0x11u);
  EXPECT_EQ(halves[1], 0x22u);
}

}  // namespace
