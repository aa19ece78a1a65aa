// The side ports: POST codes, the flash-command byte and CMOS writes recorded in order, and
// CMOS RAM kept across runs like the battery-backed part it is.
#include "firmware_board.h"
#include "platform/vboard/devices/side_ports.h"
#include "platform/vboard/state_dir.h"

namespace firmware_test {
namespace {

using Event = vboard::SidePorts::Event;

TEST(SidePorts, RecordEveryWriteInOrder) {
  vboard::Board& board = FreshBoard();
  SetPortVal(0x80, 0xF0, 1);
  SetPortVal(0x70, 0x6E, 1);
  SetPortVal(0x71, 0x5A, 1);
  SetPortVal(0xE0, 0x22, 1);
  SetPortVal(0x70, 0xF8, 1);  // bit 7 masks NMIs: index 0x78
  SetPortVal(0x71, 0x00, 1);
  auto* ports = board.find<vboard::SidePorts>();
  EXPECT_EQ(ports->events(), (std::vector<Event>{{0x80, 0, 0xF0}, {0x71, 0x6E, 0x5A}, {0xE0, 0, 0x22}, {0x71, 0x78, 0}}));
  EXPECT_EQ(ports->cmos_writes(0x6E), std::vector<uint8_t>{0x5A});
  EXPECT_EQ(ports->writes_to(0x80), std::vector<uint8_t>{0xF0});
  uint32_t value = 0;
  SetPortVal(0x70, 0x6E, 1);
  GetPortVal(0x71, &value, 1);
  EXPECT_EQ(value, 0x5Au);
  GetPortVal(0x80, &value, 1);
  EXPECT_EQ(value, 0xF0u);
}

TEST(SidePorts, CmosAndTheLastPostCodeSurviveTheRun) {
  ScratchDir scratch;
  auto dir = scratch.path() / "board";
  {
    vboard::Board& board = vboard::OpenDirectory(dir);
    SetPortVal(0x70, 0x6E, 1);
    SetPortVal(0x71, 0x5A, 1);
    SetPortVal(0x80, 0xF8, 1);
    board.save();
  }
  auto* ports = vboard::OpenDirectory(dir).find<vboard::SidePorts>();
  EXPECT_EQ(ports->cmos(0x6E), 0x5A);
  EXPECT_EQ(ports->last_post_code(), 0xF8);
  EXPECT_TRUE(ports->events().empty());
}

}  // namespace
}  // namespace firmware_test
