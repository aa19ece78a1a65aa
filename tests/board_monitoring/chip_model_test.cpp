// The Super I/O chip model on its own: sensor patterns on the clock, another device setting
// a sensor, the fan controller's gate and curve, the state a board in a directory keeps,
// and the profile errors that name their key.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <set>

#include "board_setup.h"
#include "platform/vboard/current_board.h"
#include "platform/vboard/devices/super_io/fan_control.h"
#include "platform/vboard/devices/super_io/sensors.h"
#include "platform/vboard/devices/super_io/super_io.h"
#include "platform/vboard/devices/super_io/watchdog.h"
#include "platform/vboard/profile_source.h"
#include "platform/vboard/state_dir.h"

namespace {

using nlohmann::json;

// The built-in board with this "super_io" section in place of its own.
json ProfileWith(const json& super_io) {
  // The whole section is replaced, not merged, so a sensor, bank or fan curve the built-in board
  // declares under "super_io" is gone unless the test names it again.
  json profile = vboard::DefaultProfile();
  profile["super_io"] = super_io;
  return profile;
}

// Hands out a bare reference and keeps no owner for the board, so the tests rely on the opened
// board outliving this call. The result of find is dereferenced unchecked, so the profile must
// yield a Super I/O device.
vboard::SuperIo& ChipOn(const json& super_io) {
  return *vboard::OpenProfile(ProfileWith(super_io)).find<vboard::SuperIo>();
}

// Covers three kinds of declaration. The ramp gives 30 + 20 * t / 10000, so 5000 ms reads 40, and
// 12500 ms is 2500 ms into the second period and reads 35. The noise stays within 40 plus or minus
// 3. The raw byte comes back unscaled.
TEST(ChipModel, SensorPatternsFollowTheVirtualClock) {
  vboard::SuperIo& chip = ChipOn({{"sensors",
                                   {{"cpu", {{"celsius", {{"ramp", {{"from", 30}, {"to", 50}, {"period_ms", 10000}}}}}}},
                                    {"motherboard", {{"celsius", {{"noise", {{"around", 40}, {"spread", 3}, {"seed", 9}}}}}}},
                                    {"5v", {{"raw", "0x7D"}}}}}});
  vboard::Clock& clock = chip.board().clock();
  EXPECT_EQ(chip.hwm(0, 0x71), 30);
  clock.set(5000);
  EXPECT_EQ(chip.hwm(0, 0x71), 40);
  clock.set(12500);
  EXPECT_EQ(chip.hwm(0, 0x71), 35) << "the ramp starts again each period";

  // One draw per second, so the index is the time in seconds. The comparison with the second board
  // further down depends on this.
  std::vector<uint8_t> draws;
  for (uint64_t t = 0; t < 20000; t += 1000) {
    clock.set(t);
    draws.push_back(chip.hwm(0, 0x10));
    EXPECT_GE(draws.back(), 37);
    EXPECT_LE(draws.back(), 43);
    EXPECT_EQ(chip.hwm(0, 0x10), draws.back()) << "one draw per second";
  }
  // Seven whole values fit between 37 and 43. Requiring at least three different ones rules out a
  // constant that would pass the range checks.
  EXPECT_GT(std::set<uint8_t>(draws.begin(), draws.end()).size(), 2u);
  EXPECT_EQ(chip.hwm(0, 0x01), 0x7D);

  // The same seed on a new board draws the same values.
  vboard::SuperIo& again = ChipOn(chip.board().profile()["super_io"]);
  // The clock jumps straight to 7000 ms without reading the seconds before. The match with
  // draws[7] therefore shows that a draw depends on the seed and the time, not on how many reads
  // came earlier.
  again.board().clock().set(7000);
  EXPECT_EQ(again.hwm(0, 0x10), draws[7]);
}

TEST(ChipModel, AnotherDeviceCanSetASensorInUnits) {
  vboard::SuperIo& chip = ChipOn(json::object());
  EXPECT_EQ(chip.hwm(0, 0x00), 0) << "an undeclared input reads 0";
  // The value is given in volts and converted to the register's steps. The next read shows it
  // without reopening the board.
  chip.sensors().set("vcore", 1.35);
  // 1350 mV behind 100 / 909 is 1216 mV at the pin: 152 steps of 8 mV.
  EXPECT_EQ(chip.hwm(0, 0x00), 152);
}

// Register 0x28 of logical device 0x07 holds the gate in bit 0x10, and bank 1 register 0x00 holds
// the chassis fan's source code. Code 0x01 is the motherboard at 30 °C, where the curve gives 30
// %, so the fan starts at 0.30 * 1800 = 540 RPM.
TEST(ChipModel, FanControllerTakesNewSourcesOnlyWhenTheGateIsSetAgain) {
  vboard::SuperIo& chip = ChipOn(
      {{"logical_devices", {{"0x07", {{"0x28", "0x10"}}}}},
       {"banks", {{"1", {{"0x00", "0x01"}}}}},
       {"sensors", {{"motherboard", {{"celsius", 30}}}, {"cpu", {{"celsius", 50}}}}},
       {"fan_control",
        {{"chassis_fan", {{"max_rpm", 1800}, {"curve", {{{"celsius", 30}, {"duty", 30}}, {{"celsius", 70}, {"duty", 100}}}}}}}}});
  EXPECT_DOUBLE_EQ(chip.fans().rpm("chassis_fan"), 540);
  // The speed is split over two registers, high byte first: 540 is 0x021C, so 0x3A holds 0x02 and
  // 0x3B holds 0x1C.
  EXPECT_EQ((chip.hwm(0, 0x3A) << 8) | chip.hwm(0, 0x3B), 540);

  // Bank 12 register 0x2F is the software temperature and source code 0x0B selects it. Both are
  // written while the gate is set, so the fan goes on following the motherboard.
  chip.set_hwm(12, 0x2F, 60);
  chip.set_hwm(1, 0x00, 0x0B);
  EXPECT_DOUBLE_EQ(chip.fans().rpm("chassis_fan"), 540) << "written with the gate set: not taken";
  chip.set_config(0x07, 0x28, 0x10);
  EXPECT_DOUBLE_EQ(chip.fans().rpm("chassis_fan"), 540) << "no rising edge";
  // Clearing and then setting the bit makes the rising edge that takes over the source code. 60 °C
  // lies three quarters of the way from 30 to 70, so the duty is 30 + 0.75 * 70 = 82.5 %.
  chip.set_config(0x07, 0x28, 0x00);
  chip.set_config(0x07, 0x28, 0x10);
  EXPECT_DOUBLE_EQ(chip.fans().rpm("chassis_fan"), 1485) << "60 °C on the curve: 82.5 %";
  // The gate latches which source is used, not its reading, so no new edge is needed here. 80 °C
  // is past the last curve point and the duty stays at that point's 100 %.
  chip.set_hwm(12, 0x2F, 80);
  EXPECT_DOUBLE_EQ(chip.fans().rpm("chassis_fan"), 1800) << "the software temperature is read live";

  // Several sources: the hottest counts; an unknown code is not connected.
  chip.set_hwm(12, 0x2F, 20);
  // Registers 0x00, 0x1D and 0x1E hold the three source codes, and bit 0 of register 0x1F brings
  // the second and third into use. Code 0x1C is the CPU at 50 °C; code 0x1F has no sensor behind
  // it.
  chip.set_hwm(1, 0x00, 0x01);
  chip.set_hwm(1, 0x1D, 0x1C);
  chip.set_hwm(1, 0x1E, 0x1F);
  chip.set_hwm(1, 0x1F, 0x01);
  chip.set_config(0x07, 0x28, 0x00);
  chip.set_config(0x07, 0x28, 0x10);
  // Index 1 is the chassis fan and index 0 the CPU fan. The unconnected code stays in the source
  // list but adds no temperature, so 50 °C decides: 30 + 0.5 * 70 = 65 %.
  const vboard::FanState chassis = chip.fans().states()[1];
  EXPECT_EQ(chassis.sources, (std::vector<uint8_t>{0x01, 0x1C, 0x1F}));
  EXPECT_DOUBLE_EQ(chassis.celsius, 50);
  EXPECT_DOUBLE_EQ(chassis.rpm, 1800 * 0.65);

  // With register 0x1F cleared only the code in register 0x00 counts, and that one is not
  // connected. The fan then runs at full speed rather than stopping, since no temperature is
  // known.
  chip.set_hwm(1, 0x00, 0x1F);
  chip.set_hwm(1, 0x1F, 0x00);
  chip.set_config(0x07, 0x28, 0x00);
  chip.set_config(0x07, 0x28, 0x10);
  EXPECT_DOUBLE_EQ(chip.fans().rpm("chassis_fan"), 1800) << "no known source: full duty";
}

// 1520 is 0x05F0, split over registers 0x3C and 0x3D. A speed declared as a sensor value is served
// as it stands, and the fan is reported as not driven by the controller.
TEST(ChipModel, DeclaredFanSpeedIsNotDriven) {
  vboard::SuperIo& chip = ChipOn({{"sensors", {{"cpu_fan", {{"rpm", 1520}}}}}});
  EXPECT_EQ(chip.hwm(0, 0x3C), 0x05);
  EXPECT_EQ(chip.hwm(0, 0x3D), 0xF0);
  EXPECT_FALSE(chip.fans().states()[0].driven);
}

TEST(ChipModel, BoardInADirectoryKeepsRegistersSourcesWatchdogAndClock) {
  // The process id keeps test processes running side by side out of each other's directory.
  // Removing it first drops what an earlier process with the same id may have left.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("sio_state_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  {
    vboard::Board& board = vboard::OpenDirectory(dir);
    vboard::SuperIo& chip = *board.find<vboard::SuperIo>();
    board.clock().set(4000);
    chip.set_config(0x0D, 0xF0, 0x08);
    chip.set_config(0x08, 0x30, 0x10);
    // Starts a count of ten at 4000 ms. One count is a second here, so at 7000 ms seven remain and
    // the reset falls due at 4000 + 10 * 1000 = 14000 ms.
    chip.set_config(0x08, 0xF9, 10);
    chip.set_hwm(1, 0x00, 0x0B);
    chip.set_hwm(12, 0x2F, 60);
    // The edge has to follow the source write, otherwise code 0x0B would sit in the register
    // without being the fan's latched source, and the check after reopening would fail.
    chip.set_config(0x07, 0x28, 0x00);
    chip.set_config(0x07, 0x28, 0x10);
    board.clock().set(7000);
    board.save();
  }
  vboard::Board& board = vboard::OpenDirectory(dir);
  vboard::SuperIo& chip = *board.find<vboard::SuperIo>();
  EXPECT_EQ(board.clock().now(), 7000u);
  EXPECT_TRUE(chip.watchdog().running());
  EXPECT_EQ(chip.config(0x08, 0xF9), 7) << "seven of ten seconds left";
  // No gate edge happens after reopening, so the latched source list itself must have been kept,
  // apart from the bank register it was taken from.
  EXPECT_EQ(chip.fans().states()[1].sources, (std::vector<uint8_t>{0x0B}));
  EXPECT_EQ(chip.hwm(12, 0x2F), 60);
  // The sleep ends exactly on the due time, so a watchdog that fires only after that moment would
  // record no reset.
  board.clock().sleep(7000);
  ASSERT_EQ(chip.watchdog().resets().size(), 1u);
  EXPECT_EQ(chip.watchdog().resets()[0].at_ms, 14000u);
  std::filesystem::remove_all(dir);
}

// The pointer is the JSON path expected somewhere in the error text, and the name becomes the
// test's suffix.
struct BadProfile {
  const char* name;
  json super_io;
  const char* pointer;
};

class ChipProfile : public ::testing::TestWithParam<BadProfile> {};

TEST_P(ChipProfile, ErrorNamesTheKey) {
  // FAIL returns from the test body instead of throwing, so the handler below sees only what
  // OpenProfile throws. An exception of another type is not caught here and fails the test.
  try {
    vboard::OpenProfile(ProfileWith(GetParam().super_io));
    FAIL() << "accepted";
  } catch (const vboard::ProfileError& e) {
    EXPECT_NE(std::string(e.what()).find(GetParam().pointer), std::string::npos) << e.what();
  }
}

// The limits at stake: a sensor takes a unit or a raw value but not both, a raw temperature fits
// in one byte, banks end at 15, and curve temperatures must rise. In the falling curve the second
// point, index 1, is the one named.
INSTANTIATE_TEST_SUITE_P(
    Errors, ChipProfile,
    ::testing::Values(
        BadProfile{"unknown_sensor", {{"sensors", {{"gpu", {{"celsius", 40}}}}}}, "/super_io/sensors/gpu"},
        BadProfile{"unit_and_raw", {{"sensors", {{"cpu", {{"celsius", 40}, {"raw", 1}}}}}}, "/super_io/sensors/cpu"},
        BadProfile{"wrong_unit", {{"sensors", {{"12v", {{"celsius", 40}}}}}}, "/super_io/sensors/12v"},
        BadProfile{"raw_too_wide", {{"sensors", {{"cpu", {{"raw", 256}}}}}}, "/super_io/sensors/cpu/raw"},
        BadProfile{"bank_16", {{"banks", {{"16", {{"0x00", 1}}}}}}, "/super_io/banks/16"},
        BadProfile{"curve_down", {{"fan_control", {{"cpu_fan", {{"curve", {{{"celsius", 50}, {"duty", 50}}, {{"celsius", 40}, {"duty", 60}}}}}}}}},
                   "/super_io/fan_control/cpu_fan/curve/1/celsius"},
        BadProfile{"watchdog_unit_0", {{"watchdog", {{"unit_ms", 0}}}}, "/super_io/watchdog/unit_ms"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
