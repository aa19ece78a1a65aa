// The sensor conversions of the plug-in, byte by byte, and against the chip model's own
// inverse (the code the board puts in a register for a value in units).
#include <gtest/gtest.h>

#include <cmath>

#include "items/board/sensor_conversions.h"
#include "items/board/sensor_table.h"
#include "items/framework/item_types.h"
#include "platform/vboard/devices/super_io/sensors.h"
#include "sensor_ids.h"

namespace {

// One row of the table: register bytes in, item value out. Temperatures are expected in tenths of
// a degree, voltages in millivolts and fan speeds in RPM.
struct Conversion {
  const char* name;
  uint32_t id;  // the sensor item whose table row is used
  uint8_t high, low;  // one byte for temperatures and voltages (in `low`)
  // Signed, because temperatures below zero are among the cases while the conversions return an
  // unsigned word.
  int32_t expected;
};

// Chooses the conversion by the type held in the item id, as 0x03 for temperatures and 0x04 for
// fans; anything else counts as a voltage. Only the voltage branch reads the row, for its register
// and divider, so the caller has to make sure that the row exists.
uint32_t Convert(const Conversion& c) {
  const HwmSensorRow* row = FindSensorRow(c.id);
  switch (ItemType(c.id)) {
    case 0x03: return TemperatureFromRegister(c.low);
    case 0x04: return FanSpeedFromRegisters(c.high, c.low);
    default: return VoltageFromRegister(c.low, row->reg, {uint32_t(row->r1), uint32_t(row->r2), uint32_t(row->voff)});
  }
}

class Conversions : public ::testing::TestWithParam<Conversion> {};

TEST_P(Conversions, GiveTheItemValue) {
  const Conversion& c = GetParam();
  // Must come before Convert, which dereferences the row for voltages.
  ASSERT_NE(FindSensorRow(c.id), nullptr);
  // The cast turns the unsigned result back into a signed one, so that register 0x80 compares as
  // -1280.
  EXPECT_EQ(int32_t(Convert(c)), c.expected);
}

// The rows sit on the edges of each rule. A temperature byte is signed and scaled by ten, so 0xF6
// is -10 °C and gives -100. A fan count below 165 reads as 0, hence the pair 0x00A4 and 0x00A5.
// The 12 V input scales its 8 mV steps by 12: 125 x 8 x 12 = 12000. The 3.3 V input has 16 mV
// steps and no divider: 206 x 16 = 3296.
INSTANTIATE_TEST_SUITE_P(
    Table, Conversions,
    ::testing::Values(
        Conversion{"temp_00", kCpu, 0, 0x00, 0}, Conversion{"temp_2D", kCpu, 0, 0x2D, 450},
        Conversion{"temp_7F", kCpu, 0, 0x7F, 1270}, Conversion{"temp_80", kCpu, 0, 0x80, -1280},
        Conversion{"temp_F6", kCpu, 0, 0xF6, -100}, Conversion{"temp_FF", kCpu, 0, 0xFF, -10},
        Conversion{"fan_0000", kCpuFan, 0x00, 0x00, 0}, Conversion{"fan_00A4", kCpuFan, 0x00, 0xA4, 0},
        Conversion{"fan_00A5", kCpuFan, 0x00, 0xA5, 165}, Conversion{"fan_1234", kCpuFan, 0x12, 0x34, 4660},
        Conversion{"fan_007F", kCpuFan, 0x00, 0x7F, 0}, Conversion{"fan_0080", kCpuFan, 0x00, 0x80, 0},
        Conversion{"fan_00FF", kCpuFan, 0x00, 0xFF, 255}, Conversion{"fan_7F00", kCpuFan, 0x7F, 0x00, 32512},
        Conversion{"fan_8000", kCpuFan, 0x80, 0x00, 32768}, Conversion{"fan_FFFF", kCpuFan, 0xFF, 0xFF, 65535},
        // 1009 x 8 = 8072; 8072 / 909 = 8 remainder 800, not below 454: rounds up.
        Conversion{"vcore_01", kVcore, 0, 0x01, 9}, Conversion{"vcore_00", kVcore, 0, 0x00, 0},
        Conversion{"vcore_7F", kVcore, 0, 0x7F, 1128}, Conversion{"vcore_80", kVcore, 0, 0x80, 1137},
        Conversion{"vcore_FF", kVcore, 0, 0xFF, 2264},  // remainder 384: stays
        Conversion{"v12_7D", k12V, 0, 125, 12000}, Conversion{"v12_00", k12V, 0, 0x00, 0},
        Conversion{"v12_7F", k12V, 0, 0x7F, 12192}, Conversion{"v12_80", k12V, 0, 0x80, 12288},
        Conversion{"v12_FF", k12V, 0, 0xFF, 24480},
        Conversion{"v5_7D", k5V, 0, 125, 5000}, Conversion{"v5_00", k5V, 0, 0x00, 0},
        Conversion{"v5_7F", k5V, 0, 0x7F, 5080}, Conversion{"v5_80", k5V, 0, 0x80, 5120},
        Conversion{"v5_FF", k5V, 0, 0xFF, 10200},
        Conversion{"v33_CE", k3V3, 0, 206, 3296}, Conversion{"v33_00", k3V3, 0, 0x00, 0},
        Conversion{"v33_7F", k3V3, 0, 0x7F, 2032}, Conversion{"v33_80", k3V3, 0, 0x80, 2048},
        Conversion{"v33_FF", k3V3, 0, 0xFF, 4080},
        Conversion{"dram_00", kDram, 0, 0x00, 0}, Conversion{"dram_7F", kDram, 0, 0x7F, 2032},
        Conversion{"dram_80", kDram, 0, 0x80, 2048}, Conversion{"dram_FF", kDram, 0, 0xFF, 4080}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Conversions, OffsetIsSubtractedAndTheRemainderRoundsOnce) {
  // (4000 x 8) / 3000 = 10, 3 x 1000 / 3000 = 1; remainder (32000 - 3000) mod 3000 = 2000,
  // not below 1500: 10.
  EXPECT_EQ(VoltageFromRegister(1, 0x04, {1000, 3000, 3}), 10u);
  // 100 x 8 = 800 mV at the pin, doubled by the equal resistors to 1600, less 100 x 1000 / 1000 =
  // 100 for the offset.
  EXPECT_EQ(VoltageFromRegister(100, 0x04, {1000, 1000, 100}), 1500u);
}

// The board's code for a value in units, read back through the plug-in's conversion, lands
// within one ADC step of the value: the two sides agree on register, step and divider.
TEST(Conversions, AgreeWithTheChipModelsInverse) {
  struct Input {
    const char* name;
    uint32_t id;
    // Three points for each rail, around its nominal value; most fall between two register codes,
    // so the rounding is exercised too.
    double volts[3];
  };
  const Input inputs[] = {{"vcore", kVcore, {0.8, 1.2, 1.52}},
                          {"12v", k12V, {11.0, 12.096, 13.1}},
                          {"5v", k5V, {4.6, 5.04, 5.4}},
                          {"3v3", k3V3, {3.0, 3.344, 3.6}},
                          {"dram", kDram, {1.1, 1.2, 1.35}}};
  for (const Input& in : inputs) {
    const vboard::SensorInput* board = vboard::FindSensorInput(in.name);
    const HwmSensorRow* row = FindSensorRow(in.id);
    ASSERT_NE(board, nullptr);
    // A different register would mean that the two sides describe different inputs, and the
    // comparison of values below would say nothing.
    ASSERT_EQ(board->reg, row->reg) << in.name;
    // One ADC step as seen on the rail, before the divider. An r2 of 0 stands for no divider and
    // must not be divided by. For 12 V the step is 8 x 12 = 96 mV.
    const double step_mv = VoltageStepMv(row->reg) * (row->r2 ? double(row->r1 + row->r2) / row->r2 : 1.0);
    for (double v : in.volts) {
      const uint8_t code = uint8_t(vboard::SensorCode(*board, v));
      const uint32_t mv = VoltageFromRegister(code, row->reg, {uint32_t(row->r1), uint32_t(row->r2), 0});
      // Rounding to the nearest code is off by at most half a step, and the whole-millivolt result
      // adds up to one more. Example: 13.1 V gives code 136, which reads back as 13056 mV, 44
      // below the input and inside the limit of 49.
      EXPECT_NEAR(double(mv), v * 1000, step_mv / 2 + 1) << in.name << " at " << v << " V";
    }
  }
  // Whole degrees fit the register exactly, so no tolerance is needed; -40 checks that the sign
  // survives both directions.
  for (double c : {-40.0, 0.0, 45.0, 99.0}) {
    const uint8_t code = uint8_t(vboard::SensorCode(*vboard::FindSensorInput("cpu"), c));
    EXPECT_EQ(int32_t(TemperatureFromRegister(code)), int32_t(c * 10));
  }
  // 1520 is above the limit under which the plug-in reports 0, so it must come back unchanged from
  // its bytes 0x05 and 0xF0.
  const uint16_t rpm = vboard::SensorCode(*vboard::FindSensorInput("cpu_fan"), 1520);
  EXPECT_EQ(FanSpeedFromRegisters(uint8_t(rpm >> 8), uint8_t(rpm)), 1520u);
}

}  // namespace
