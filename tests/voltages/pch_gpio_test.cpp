// The pad routines on the board's pad model: addresses, the mode of each buffer state, the
// switches, and pads outside the table.
#include <gtest/gtest.h>

#include <string>

#include "board_setup.h"
#include "items/hardware/pch_gpio.h"
#include "platform/vboard/devices/pch_gpio.h"

namespace {

using nlohmann::json;

// These tests call the pad routines on a freshly opened board and compare the results with the pad
// model's registers, the trace and the debug lines. The routines take only a pad number and no
// board, so a board has to be opened before they are called. Tests reach the model through this
// accessor, either to preset a pad's register or to see what a routine left in it.
vboard::PchGpio& Pads(vboard::Board& b) { return *b.find<vboard::PchGpio>(); }

// A null line means that the debug text is not checked for that pad.
struct AddressCase {
  uint32_t pad;
  uint32_t address;
  const char* line;
};

TEST(PchGpio, PadAddressesFollowTheGroupTable) {
  // Bits 23:16 pick the group and bits 7:0 the pad, with 16 bytes per pad. For 0x08000014, group 0
  // starts at 0x700 and pad 20 adds 0x140, giving offset 0x840; port 0x6E then places it at
  // 0xE06E0840.
  const AddressCase cases[] = {
      {0x08000014, 0xE06E0840, "PchGpioPadToMmioAddress, GpioPad = 0x8000014, Pid = 0x6E, Offset = 0x840."},
      {0x08110015, 0xE0690850, "PchGpioPadToMmioAddress, GpioPad = 0x8110015, Pid = 0x69, Offset = 0x850."},
      {0x00000000, 0xE06E0700, nullptr},
      {0xFF0CFF53, 0xE06B0F40, nullptr},  // bits 31:24 and 15:8 ignored; group 12's last pad (83)
      {0x00130000 | 13, 0xE06909F0, nullptr},  // the last group's last pad
  };
  for (const AddressCase& c : cases) {
    vboard::Board& b = testsupport::OpenFreshBoard();
    EXPECT_EQ(PchGpioPadToMmioAddress(c.pad), c.address) << std::hex << c.pad;
    if (c.line) { EXPECT_EQ(b.debug_lines().back(), c.line); }
  }
}

// Pads beyond the table have no address: nothing is mapped, read or written, and the mode
// is kPadModeUnknown, which is none of the modes a pad can be in.
TEST(PchGpio, PadsOutsideTheTableTouchNothing) {
  // Group 0x14 is one past the last group, and 0x000C0054 is pad 84, one past group 12's last.
  for (uint32_t pad : {0x00140000u, 0x00FF0000u, 0x00000019u, 0x000C0054u, 0x001300FFu}) {
    vboard::Board& b = testsupport::OpenFreshBoard();
    EXPECT_EQ(PchGpioPadToMmioAddress(pad), 0u) << std::hex << pad;
    PchGpioSetOutput(pad, 1);
    PchGpioSetInput(pad);
    EXPECT_EQ(PchGpioGetPadMode(pad), kPadModeUnknown);
    EXPECT_TRUE(b.trace().of("MapPhysToLin").empty()) << std::hex << pad;
    EXPECT_TRUE(b.trace().of("pch_gpio").empty());
  }
}

TEST(PchGpio, ModeOfEachBufferState) {
  // Bits 8 and 9 act as disables: bit 8 alone leaves input, bit 9 alone output, both leave nothing
  // on, and neither leaves both buffers on. Bit 0 matters only for output, where it picks low or
  // high.
  const std::pair<uint32_t, uint8_t> cases[] = {
      {0x0100, kPadModeInput}, {0x0101, kPadModeInput}, {0x0200, kPadModeOutputLow},
      {0x0201, kPadModeOutputHigh}, {0x0300, kPadModeBuffersOff}, {0x0000, kPadModeBothBuffers},
      {0x0001, kPadModeBothBuffers}, {0x44000201, kPadModeOutputHigh},
  };
  vboard::Board& b = testsupport::OpenFreshBoard();
  for (auto [dw0, mode] : cases) {
    Pads(b).set_dw0(0x08000013, dw0);
    EXPECT_EQ(PchGpioGetPadMode(0x08000013), mode) << std::hex << dw0;
  }
}

TEST(PchGpio, OutputThenInputKeepsTheLevelBitAndOtherBits) {
  vboard::Board& b = testsupport::OpenFreshBoard({{"pch_gpio", {{"pads", {{"0x08000013", "0x44000100"}}}}}});
  PchGpioSetOutput(0x08000013, 1);
  // Bit 8 is cleared and bits 9 and 0 are set; going back to input swaps bits 8 and 9 but leaves
  // bit 0 at 1.
  EXPECT_EQ(Pads(b).dw0(0x08000013), 0x44000201u);
  EXPECT_EQ(PchGpioGetPadMode(0x08000013), kPadModeOutputHigh);
  PchGpioSetInput(0x08000013);
  EXPECT_EQ(Pads(b).dw0(0x08000013), 0x44000101u);
  EXPECT_EQ(PchGpioGetPadMode(0x08000013), kPadModeInput);
  // Back to output: it drives the level it had before the level is written.
  b.trace().clear();
  PchGpioSetOutput(0x08000013, 0);
  const auto writes = b.trace().of("pch_gpio");
  // Direction and level are separate writes, so the pad briefly drives its old high level before
  // going low.
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].args["text"], "pad 0x08000013 output high");
  EXPECT_EQ(writes[1].args["text"], "pad 0x08000013 output low");
  EXPECT_EQ(Pads(b).dw0(0x08000014), 0x44000100u) << "the neighbour is untouched";
  EXPECT_TRUE(b.memory().open_mappings().empty());
}

TEST(PchGpio, EachAccessIsOneByteOnItsOwnPage) {
  vboard::Board& b = testsupport::OpenFreshBoard();
  b.clear_debug_lines();
  PchGpioSetInput(0x08110015);
  EXPECT_EQ(b.debug_lines().size(), 2u) << "one address line for the read, one for the write";
  for (const vboard::TraceEvent& e : b.trace().of("MapPhysToLin")) {
    // The pad's register is at 0xE0690850, but the mapping starts at the page base and spans one
    // 4096-byte page.
    EXPECT_EQ(e.args["address"], "0xE0690000");
    EXPECT_EQ(e.args["length"], 4096);
  }
}

TEST(PchGpio, AnUnmappablePageGivesNoModeAndWritesNothing) {
  vboard::Board& b = testsupport::OpenFreshBoard({{"faults", json::array({{{"op", "MapPhysToLin"}, {"address", "0xE06E0000"}}})}});
  // A failed mapping is reported as unknown rather than decoded as a register value, and the pad
  // keeps its default 0x44000100.
  EXPECT_EQ(PchGpioGetPadMode(0x08000013), kPadModeUnknown);
  PchGpioSetOutput(0x08000013, 1);
  EXPECT_EQ(Pads(b).dw0(0x08000013), 0x44000100u);
}

TEST(PchGpioModel, ProfileRejectsPadsOutsideThePch) {
  // Group 0x14 is outside the table and "pad" is not a number; both are rejected while the board
  // is being opened.
  EXPECT_THROW(testsupport::OpenFreshBoard({{"pch_gpio", {{"pads", {{"0x08140000", "0x0"}}}}}}), vboard::ProfileError);
  EXPECT_THROW(testsupport::OpenFreshBoard({{"pch_gpio", {{"pads", {{"pad", "0x0"}}}}}}), vboard::ProfileError);
}

}  // namespace
