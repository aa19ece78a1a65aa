// Software SMIs: SetPortValReg and plain byte writes to the SMI command port reach the
// firmware handler of the value written, with the registers given.
#include <gtest/gtest.h>

#include "fresh_board.h"
#include "platform/hwax/hwax.h"

using platform_test::FreshBoard;

namespace {

// SMI values no firmware service of this board answers.
constexpr uint8_t kServed = 0x3C;
constexpr uint8_t kUnserved = 0x3D;

struct Raised {
  int count = 0;
  vboard::SmiRegisters regs;
};

TEST(Smi, SetPortValRegRaisesTheHandlerWithTheSevenRegisters) {
  vboard::Board& board = FreshBoard();
  Raised raised;
  ASSERT_FALSE(board.smi().has(kServed));
  board.smi().on(kServed, [&](vboard::SmiRegisters& regs) {
    ++raised.count;
    raised.regs = regs;
  });
  ASSERT_EQ(SetPortValReg(0xB2, 0x100 | kServed, 1, 1, 2, 3, 4, 0xDEADBEEF, 6, 7), 1);  // low byte is the value
  ASSERT_EQ(raised.count, 1);
  const uint32_t expected[7] = {1, 2, 3, 4, 0xDEADBEEF, 6, 7};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(raised.regs.r[i], expected[i]) << "r" << i;
  for (uint32_t r : board.smi().pending().r) EXPECT_EQ(r, 0u);  // cleared after the SMI

  // A plain write raises the same SMI with zero registers; reading the port answers the value.
  SetPortVal(0xB2, kServed, 1);
  ASSERT_EQ(raised.count, 2);
  for (uint32_t r : raised.regs.r) EXPECT_EQ(r, 0u);
  uint32_t value = 0;
  GetPortVal(0xB2, &value, 1);
  EXPECT_EQ(value, kServed);

  auto smis = board.trace().of("smi");
  ASSERT_EQ(smis.size(), 2u);
  EXPECT_EQ(smis[0].kind, "firmware");
  EXPECT_EQ(smis[0].args["value"], "0x3C");
  EXPECT_EQ(smis[0].args["regs"][4], "0xDEADBEEF");
  EXPECT_EQ(smis[0].result, true);
}

// The SMI comes first in the trace, then what its handler did, as it happens on the board.
TEST(Smi, TheSmiIsTracedBeforeItsHandlersEvents) {
  vboard::Board& board = FreshBoard();
  board.smi().on(kServed, [&](vboard::SmiRegisters&) { board.trace().record("firmware", "handler ran", {}); });
  SetPortVal(0xB2, kServed, 1);
  const auto& events = board.trace().events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].op, "SetPortVal");
  EXPECT_EQ(events[1].op, "smi");
  EXPECT_EQ(events[2].op, "handler ran");
}

TEST(Smi, AnUnservedValueOrAnotherPortRaisesNothing) {
  vboard::Board& board = FreshBoard();
  ASSERT_FALSE(board.smi().has(kServed) || board.smi().has(kUnserved));
  int raised = 0;
  board.smi().on(kServed, [&](vboard::SmiRegisters&) { ++raised; });
  SetPortValReg(0xB2, kUnserved, 1, 1, 2, 3, 4, 5, 6, 7);
  SetPortValReg(0x2F0, kServed, 1, 1, 2, 3, 4, 5, 6, 7);
  EXPECT_EQ(raised, 0);
  auto smis = board.trace().of("smi");
  ASSERT_EQ(smis.size(), 1u);
  EXPECT_EQ(smis[0].result, false);
  EXPECT_THROW(board.smi().on(kServed, [](vboard::SmiRegisters&) {}), std::logic_error);
}

TEST(Smi, TheCommandPortComesFromTheProfile) {
  vboard::Board& board = FreshBoard({{"smi", {{"command_port", "0x2F0"}}}});
  int raised = 0;
  board.smi().on(kServed, [&](vboard::SmiRegisters& regs) { raised += regs.r[0]; });
  SetPortValReg(0xB2, kServed, 1, 5, 0, 0, 0, 0, 0, 0);
  SetPortValReg(0x2F0, kServed, 1, 7, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(raised, 7);
}

}  // namespace
