// Software SMIs: SetPortValReg and plain byte writes to the SMI command port reach the
// firmware handler of the value written, with the registers given.
#include <gtest/gtest.h>

#include "fresh_board.h"
#include "platform/hwax/hwax.h"

using platform_test::FreshBoard;

namespace {

struct Raised {
  int count = 0;
  vboard::SmiRegisters regs;
};

TEST(Smi, SetPortValRegRaisesTheHandlerWithTheSevenRegisters) {
  vboard::Board& board = FreshBoard();
  Raised raised;
  board.smi().on(0xD5, [&](vboard::SmiRegisters& regs) {
    ++raised.count;
    raised.regs = regs;
  });
  ASSERT_EQ(SetPortValReg(0xB2, 0x1D5, 1, 1, 2, 3, 4, 0xDEADBEEF, 6, 7), 1);  // low byte is the value
  ASSERT_EQ(raised.count, 1);
  const uint32_t expected[7] = {1, 2, 3, 4, 0xDEADBEEF, 6, 7};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(raised.regs.r[i], expected[i]) << "r" << i;
  for (uint32_t r : board.smi().pending().r) EXPECT_EQ(r, 0u);  // cleared after the SMI

  // A plain write raises the same SMI with zero registers; reading the port answers the value.
  SetPortVal(0xB2, 0xD5, 1);
  ASSERT_EQ(raised.count, 2);
  for (uint32_t r : raised.regs.r) EXPECT_EQ(r, 0u);
  uint32_t value = 0;
  GetPortVal(0xB2, &value, 1);
  EXPECT_EQ(value, 0xD5u);

  auto smis = board.trace().of("smi");
  ASSERT_EQ(smis.size(), 2u);
  EXPECT_EQ(smis[0].kind, "firmware");
  EXPECT_EQ(smis[0].args["value"], "0xD5");
  EXPECT_EQ(smis[0].args["regs"][4], "0xDEADBEEF");
  EXPECT_EQ(smis[0].result, true);
}

TEST(Smi, AnUnservedValueOrAnotherPortRaisesNothing) {
  vboard::Board& board = FreshBoard();
  int raised = 0;
  board.smi().on(0x90, [&](vboard::SmiRegisters&) { ++raised; });
  SetPortValReg(0xB2, 0xEF, 1, 1, 2, 3, 4, 5, 6, 7);
  SetPortValReg(0xB3, 0x90, 1, 1, 2, 3, 4, 5, 6, 7);
  EXPECT_EQ(raised, 0);
  auto smis = board.trace().of("smi");
  ASSERT_EQ(smis.size(), 1u);
  EXPECT_EQ(smis[0].result, false);
  EXPECT_THROW(board.smi().on(0x90, [](vboard::SmiRegisters&) {}), std::logic_error);
}

TEST(Smi, TheCommandPortComesFromTheProfile) {
  vboard::Board& board = FreshBoard({{"smi", {{"command_port", "0x2F0"}}}});
  int raised = 0;
  board.smi().on(0x90, [&](vboard::SmiRegisters& regs) { raised += regs.r[0]; });
  SetPortValReg(0xB2, 0x90, 1, 5, 0, 0, 0, 0, 0, 0);
  SetPortValReg(0x2F0, 0x90, 1, 7, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(raised, 7);
}

}  // namespace
