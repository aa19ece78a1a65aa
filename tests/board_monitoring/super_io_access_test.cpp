// The plug-in's three ways to the Super I/O chip, run against the chip model: the port
// sequences they send and what the chip makes of them.
#include <gtest/gtest.h>

#include "board_setup.h"
#include "items/board/super_io.h"
#include "monitor_trace.h"
#include "platform/hwax/hwax.h"
#include "platform/vboard/devices/super_io/super_io.h"

namespace {

using monitor_test::Hex;

struct PortOp {
  char dir;  // 'w' or 'r'
  uint32_t port;
  uint32_t value;  // written, or read back
  bool operator==(const PortOp&) const = default;
};

// Lets a failed comparison print the port sequence readably. It has to sit in PortOp's namespace
// for gtest to find it. Hex mode sticks to a stream, so it is set back to decimal at the end.
std::ostream& operator<<(std::ostream& os, const PortOp& op) {
  return os << op.dir << std::hex << " 0x" << op.port << "=0x" << op.value << std::dec;
}

// Unlike ChipWrites this keeps the key, index and select writes and filters no ports, so a stray
// or missing access anywhere makes the comparison fail.
std::vector<PortOp> PortOps(const vboard::Trace& trace) {
  std::vector<PortOp> ops;
  for (const vboard::TraceEvent& e : trace.events()) {
    if (e.op == "SetPortVal") ops.push_back({'w', Hex(e.args["port"]), Hex(e.args["value"])});
    if (e.op == "GetPortVal") ops.push_back({'r', Hex(e.args["port"]), Hex(e.result)});
  }
  return ops;
}

class SuperIoAccess : public ::testing::Test {
 protected:
  void SetUp() override {
    board_ = &testsupport::OpenFreshBoard();
    chip_ = board_->find<vboard::SuperIo>();
    // A fatal failure in SetUp keeps the test body from running, so the tests can use chip_
    // without checking it.
    ASSERT_NE(chip_, nullptr);
    board_->trace().clear();
  }
  vboard::Board* board_ = nullptr;
  vboard::SuperIo* chip_ = nullptr;
};

TEST_F(SuperIoAccess, EveryConfigurationOperationIsOneEnterToExitSequence) {
  // Set directly in the model, which leaves no port traffic in the trace.
  chip_->set_config(0x08, 0xF5, 0x3C);
  uint8_t value = 0;
  SioReadRegister(0x08, 0xF5, &value);
  SioOrRegister(0x08, 0xF5, 0x41);
  EXPECT_EQ(value, 0x3C);
  // A sequence is the key twice, device select through index 0x07, the register index, the data
  // and the exit key. The OR reads and writes within one sequence without sending the index again:
  // 0x3C | 0x41 = 0x7D.
  const std::vector<PortOp> expected = {
      {'w', 0x2E, 0x87}, {'w', 0x2E, 0x87}, {'w', 0x2E, 0x07}, {'w', 0x2F, 0x08},
      {'w', 0x2E, 0xF5}, {'r', 0x2F, 0x3C}, {'w', 0x2E, 0xAA},
      {'w', 0x2E, 0x87}, {'w', 0x2E, 0x87}, {'w', 0x2E, 0x07}, {'w', 0x2F, 0x08},
      {'w', 0x2E, 0xF5}, {'r', 0x2F, 0x3C}, {'w', 0x2F, 0x7D}, {'w', 0x2E, 0xAA}};
  EXPECT_EQ(PortOps(board_->trace()), expected);
  EXPECT_EQ(chip_->config(0x08, 0xF5), 0x7D);
  EXPECT_FALSE(chip_->config_unlocked());
}

TEST_F(SuperIoAccess, WriteAndAndNotChangeTheSelectedDevicesRegisterOnly) {
  // Two devices hold the same register number, so a wrong device select would change the 0xFF of
  // device 0x08. Clearing 0x11 from 0xFF leaves 0xEE.
  chip_->set_config(0x07, 0xE0, 0xFF);
  chip_->set_config(0x08, 0xE0, 0xFF);
  SioAndNotRegister(0x07, 0xE0, 0x11);
  SioWriteRegister(0x0D, 0xE0, 0x5A);
  EXPECT_EQ(chip_->config(0x07, 0xE0), 0xEE);
  EXPECT_EQ(chip_->config(0x08, 0xE0), 0xFF);
  EXPECT_EQ(chip_->config(0x0D, 0xE0), 0x5A);
}

// What makes a missing key show: outside enter/exit the chip ignores its data port and
// reads all ones.
TEST_F(SuperIoAccess, ChipIgnoresConfigurationAccessWithoutTheEnterKeys) {
  chip_->set_config(0x08, 0xF5, 0x3C);
  SetPortVal(0x2E, 0x87, 1);  // one key only
  SetPortVal(0x2E, 0x07, 1);
  SetPortVal(0x2F, 0x08, 1);
  SetPortVal(0x2E, 0xF5, 1);
  SetPortVal(0x2F, 0x00, 1);
  uint32_t read = 0;
  GetPortVal(0x2F, &read, 1);
  EXPECT_EQ(read, 0xFFu);
  EXPECT_EQ(chip_->config(0x08, 0xF5), 0x3C);
  // After the exit key the chip is locked again.
  SioWriteRegister(0x08, 0xF5, 0x11);
  // The register now holds 0x11, so reading 0xFF proves that the chip is locked.
  SetPortVal(0x2E, 0xF5, 1);
  GetPortVal(0x2F, &read, 1);
  EXPECT_EQ(read, 0xFFu);
  EXPECT_EQ(chip_->config(0x08, 0xF5), 0x11);
}

TEST_F(SuperIoAccess, BankedAccessSelectsTheBankEveryTimeAndKeepsTheHighBits) {
  // The bank register starts with 0xA in its high half and bank 3 selected. Selecting bank 5 must
  // make it 0xA5, and bank 0x1C, cut to 0xC, must make it 0xAC.
  chip_->set_hwm(0, 0x4E, 0xA3);
  chip_->set_hwm(5, 0x10, 0x42);
  uint8_t value = 0;
  HwmReadRegister(5, 0x10, &value);
  EXPECT_EQ(value, 0x42);
  HwmWriteRegister(0x1C, 0x20, 0x99);  // only the low four bits are the bank
  EXPECT_EQ(chip_->hwm(0x0C, 0x20), 0x99);
  EXPECT_EQ(chip_->hwm(0, 0x4E), 0xAC);
  const std::vector<PortOp> ops = PortOps(board_->trace());
  // The bank register is read first to keep its high half, then its index is sent again before the
  // write.
  const std::vector<PortOp> first = {{'w', 0x295, 0x4E}, {'r', 0x296, 0xA3}, {'w', 0x295, 0x4E},
                                     {'w', 0x296, 0xA5}, {'w', 0x295, 0x10}, {'r', 0x296, 0x42}};
  ASSERT_GE(ops.size(), 12u);
  EXPECT_EQ(std::vector<PortOp>(ops.begin(), ops.begin() + 6), first);
  EXPECT_EQ(ops[6], (PortOp{'w', 0x295, 0x4E})) << "the second access selects its bank again";
}

TEST_F(SuperIoAccess, WindowReadsBankZeroWithoutABankSelect) {
  // Bank 5 is left selected and holds a different value at 0x20, so 0x5A can come from nowhere but
  // bank 0.
  chip_->set_hwm(0, 0x4E, 0x85);
  chip_->set_hwm(0, 0x20, 0x5A);
  chip_->set_hwm(5, 0x20, 0x11);
  EXPECT_EQ(HwmWindowRead(0x20), 0x5A);
  EXPECT_EQ(HwmWindowRead(0x71), 45) << "the built-in board's CPU at 45 °C";
  // The port is 0xA00 plus the register, and the two reads are the whole traffic: no index and no
  // bank select.
  EXPECT_EQ(PortOps(board_->trace()),
            (std::vector<PortOp>{{'r', 0xA20, 0x5A}, {'r', 0xA71, 0x2D}}));
}

}  // namespace
