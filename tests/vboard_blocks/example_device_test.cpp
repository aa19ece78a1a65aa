// The example device (example_monitor.cpp) on a board whose device list has it: its
// profile section, its ports, its SMBus address, its fault operation and its describe().
#include <gtest/gtest.h>

#include <vector>

#include "platform/hwax/hwax.h"
#include "platform/vboard/board.h"
#include "platform/vboard/current_board.h"
#include "platform/vboard/device_registry.h"
#include "platform/vboard/profile_source.h"

namespace vboard {
extern const DeviceEntry vboard_device_example_monitor;
}

namespace {

// The board's own devices and, as one more registration line, the example.
const vboard::DeviceEntry* DevicesWithExample() {
  static const std::vector<vboard::DeviceEntry> entries = [] {
    std::vector<vboard::DeviceEntry> list;
    for (const vboard::DeviceEntry* d = vboard::RegisteredDevices(); d->name; ++d) list.push_back(*d);
    list.push_back(vboard::vboard_device_example_monitor);
    list.push_back({nullptr, nullptr});
    return list;
  }();
  return entries.data();
}

// The example sits at the ports of the board's own Super I/O hardware monitor, so its board
// leaves the chip out.
vboard::Board& OpenWithExample(nlohmann::json patch) {
  patch["super_io"] = nullptr;
  return vboard::Open(std::make_unique<vboard::Board>(vboard::DefaultProfileWith(patch), "test",
                                                      std::filesystem::path(), DevicesWithExample()));
}

uint8_t Register(uint8_t reg) {
  uint32_t v = 0;
  SetPortVal(0x295, reg, 1);
  GetPortVal(0x296, &v, 1);
  return static_cast<uint8_t>(v);
}

TEST(ExampleDevice, IsOneFileOnTheBlocksAndOneRegistrationLine) {
  vboard::Board& board = OpenWithExample({{"example_monitor", {{"temperature_c", 45}}},
                                          {"faults", {{{"op", "example_monitor.sensor_open"}, {"nth", 3}}}}});
  EXPECT_EQ(Register(0x27), 45);
  EXPECT_EQ(board.smbus().read_byte(0x2D, 0x27), 45) << "the same registers over the SMBus";
  EXPECT_EQ(Register(0x27), 0x80) << "the third reading hits the fault rule";

  SetPortVal(0x295, 0x4E, 1);
  SetPortVal(0x296, 0x04, 1);
  EXPECT_EQ(Register(0x4F), 0x5C);
  EXPECT_EQ(board.smbus().read_byte(0x2D, 0x50), 0xA3);
  EXPECT_EQ(board.describe()["example_monitor"], (nlohmann::json{{"bank", 4}, {"temperature_c", 45}}));
  EXPECT_EQ(board.describe()["board"]["smbus"]["0x2D"], "example_monitor");

  // Its fault operation is known only to a board that has the device in its list.
  EXPECT_THROW(vboard::OpenProfile(vboard::DefaultProfileWith({{"faults", {{{"op", "example_monitor.sensor_open"}}}}})),
               vboard::ProfileError);
  EXPECT_THROW(OpenWithExample({{"example_monitor", {{"temperature_c", 200}}}}), vboard::ProfileError);
}

}  // namespace
