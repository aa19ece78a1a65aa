// The board model: its pure functions by table, the load patterns, and the model on the
// built-in board: the core-voltage input follows the regulator, power heats the CPU, the
// fan follows its selected source and cools it back, and stepping does not depend on when
// readings are taken.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/vboard/board.h"
#include "platform/vboard/current_board.h"
#include "platform/vboard/devices/board_model/board_model.h"
#include "platform/vboard/devices/board_model/physics.h"
#include "platform/vboard/devices/super_io/fan_control.h"
#include "platform/vboard/devices/super_io/sensors.h"
#include "platform/vboard/devices/super_io/super_io.h"
#include "platform/vboard/devices/voltage_regulator.h"
#include "platform/vboard/profile_source.h"

namespace {

using nlohmann::json;
namespace physics = vboard::physics;

// Each row runs the whole chain: the regulator setting in whole millivolts, then the processor's
// offset, then the load-line drop of resistance times current. In VID mode the code alone sets the
// voltage, from code 1 up as 245 mV plus 5 mV a code, so 0x47 gives 245 + 355 = 600 mV. Otherwise
// the base is 1200 mV and the offset register counts signed 5 mV steps; those rows keep vid at
// 0x47 to show that it is ignored.
TEST(BoardPhysics, RailVoltageFromTheRegulatorRegistersTheOffsetAndTheLoadLine) {
  struct Case {
    bool vid_mode;
    uint8_t vid, offset, load_line;
    int32_t cpu_offset_mv;
    double amps;
    double volts;
  } cases[] = {
      {true, 0x47, 0x00, 0x04, 0, 0, 0.600},      // VID code 71 is 600 mV
      {true, 0xAB, 0x00, 0x04, 0, 0, 1.100},      // 171: 1100 mV
      {true, 0x00, 0x00, 0x04, 0, 0, 0.000},      // VID 0: off
      {true, 0x01, 0x00, 0x04, 0, 0, 0.250},      // below 600 mV, 5 mV a code
      {false, 0x47, 0xF6, 0x04, 0, 0, 1.150},     // offset -10 steps: -50 mV
      {false, 0x47, 0x14, 0x04, 0, 0, 1.300},     // +20 steps: +100 mV
      {false, 0x47, 0x80, 0x04, 0, 0, 0.560},     // the most negative offset, -640 mV
      {false, 0x47, 0x00, 0x04, -50, 0, 1.150},   // the processor's own offset adds
      {false, 0x47, 0x00, 0x04, 0, 10, 1.194},    // Level 4: 0.6 mOhm × 10 A
      {false, 0x47, 0x00, 0x07, 0, 10, 1.189},    // Level 1 droops most
      {false, 0x47, 0x00, 0x00, 0, 10, 1.189},    // code 0 counts as Level 1
      {false, 0x47, 0x00, 0x01, 0, 10, 1.1985},   // Level 7 droops least
      {true, 0x00, 0x00, 0x07, 0, 100, 0.000},    // never below 0
  };
  const physics::Constants k;
  for (const Case& c : cases) {
    // 1200 is the base in millivolts for the rows without VID mode.
    const int32_t mv = physics::RegulatorMv(c.vid_mode, c.vid, c.offset, 1200);
    EXPECT_NEAR(physics::RailVolts(mv, c.cpu_offset_mv, physics::LoadLineMohm(k, c.load_line), c.amps), c.volts, 1e-9)
        << "vid " << c.vid_mode << " " << int(c.vid) << " offset " << int(c.offset) << " ll " << int(c.load_line);
  }
}

// The temperature is ambient plus power times a thermal resistance, which falls exponentially with
// fan speed from 3.9 °C/W at standstill towards 0.3. The last row works out as 25 + 12 × 1.67,
// about 45.04 °C.
TEST(BoardPhysics, SteadyTemperatureFromPowerAndFanSpeed) {
  const physics::Constants k;
  struct Case {
    double watts, rpm, celsius;
  } cases[] = {
      {0, 0, 25},                                             // no power: ambient
      {10, 0, 25 + 10 * 3.9},                                 // fan stopped: the still-air resistance
      {10, 1e9, 25 + 10 * 0.3},                               // flat out: the cooler's best
      {10, 1180, 25 + 10 * (0.3 + 3.6 * std::exp(-1.0))},     // one fan_rpm_scale: e⁻¹ of the way
      {12, 1140, 25 + 12 * (0.3 + 3.6 * std::exp(-1140.0 / 1180))},
  };
  for (const Case& c : cases) EXPECT_NEAR(physics::SteadyCelsius(k, c.watts, c.rpm), c.celsius, 1e-9) << c.watts;
  EXPECT_GT(physics::SteadyCelsius(k, 50, 1000), physics::SteadyCelsius(k, 50, 2000)) << "a faster fan cools";
  // The board sits 7 °C above ambient and gains 0.15 °C per watt of CPU power, so 20 W gives 35
  // °C.
  EXPECT_NEAR(physics::BoardSteadyCelsius(k, 20), 25 + 7 + 0.15 * 20, 1e-9);
  // Power: C·f·V² times the activity, plus leakage that doubles every 30 °C.
  EXPECT_NEAR(physics::PowerW(k, 50, 1.2, 45, 1), 10e-9 * 5e9 * 1.44 + 6, 1e-9);
  // The ratio 50 stands for 5 GHz. At zero activity 8 % of the 72 W switching power remains, 5.76
  // W, and the leakage has doubled from 6 W at 45 °C to 12 W at 75 °C, 17.76 W in all.
  EXPECT_NEAR(physics::PowerW(k, 50, 1.2, 75, 0), 10e-9 * 5e9 * 1.44 * 0.08 + 12, 1e-9);
  EXPECT_GT(physics::PowerW(k, 53, 1.3, 45, 0), physics::PowerW(k, 53, 1.15, 45, 0));
}

// The distance to the target shrinks by exp(-dt/tau): from 45 towards 85 over one time constant,
// 40 degrees become 14.7 and the result is about 70.3. A tau of 0 means arriving at once and must
// not end in a division by zero.
TEST(BoardPhysics, OneStepOfTheLag) {
  struct Case {
    double current, target, dt_s, tau_s, next;
  } cases[] = {
      {45, 45, 0.1, 20, 45},                              // settled stays
      {45, 85, 20, 20, 85 - 40 * std::exp(-1.0)},         // one time constant: 63 % of the way
      {85, 45, 20, 20, 45 + 40 * std::exp(-1.0)},         // cooling the same way
      {45, 85, 0.1, 0, 85},                               // no lag
      {45, 85, 1e6, 20, 85},                              // a long step arrives
  };
  for (const Case& c : cases)
    EXPECT_NEAR(physics::LagStep(c.current, c.target, c.dt_s, c.tau_s), c.next, 1e-9) << c.current << "->" << c.target;
  // Two half steps multiply the same decay factor that one full step applies, so splitting a step
  // leaves the result unchanged. An update that moved by a plain fraction dt/tau would fail here.
  const double twice = physics::LagStep(physics::LagStep(45, 85, 0.05, 20), 85, 0.05, 20);
  EXPECT_NEAR(twice, physics::LagStep(45, 85, 0.1, 20), 1e-12) << "the step length changes only the sampling";
}

TEST(BoardModel, LoadPatterns) {
  vboard::LoadPattern idle, steady, bursts;
  steady.shape = vboard::LoadPattern::Shape::kSteady;
  steady.level = 0.7;
  bursts.shape = vboard::LoadPattern::Shape::kBursts;
  bursts.level = 1;
  bursts.every_ms = 10000;
  bursts.length_ms = 3000;
  bursts.seed = 4;
  EXPECT_EQ(idle.at(123456), 0);
  EXPECT_EQ(steady.at(123456), 0.7);
  for (uint64_t period = 0; period < 5; ++period) {
    int loaded = 0;
    // Sampling every 100 ms finds a 3000 ms burst 30 times wherever it starts. Exactly 30 in each
    // period also shows that no burst runs over into the next one.
    for (uint64_t t = period * 10000; t < (period + 1) * 10000; t += 100) loaded += bursts.at(t) > 0;
    EXPECT_EQ(loaded, 30) << "one 3 s burst in period " << period;
  }
  vboard::LoadPattern other = bursts;
  // Only the seed differs between the two patterns, so a difference at any sample must come from
  // it.
  other.seed = 5;
  bool differ = false;
  for (uint64_t t = 0; t < 50000; t += 100) differ |= bursts.at(t) != other.at(t);
  EXPECT_TRUE(differ) << "the seed places the bursts";
}

// The built-in board with a patch over it, in memory.
vboard::Board& Board(const json& patch = json::object()) { return vboard::OpenProfile(vboard::DefaultProfileWith(patch)); }

// Takes the sensor's value at the board's present time without moving the clock, so several
// readings in a row describe the same moment.
double Reading(vboard::Board& board, const char* sensor) {
  return board.find<vboard::SuperIo>()->sensors().value(sensor, board.clock().now());
}

// The "model" setting ties the sensor to the simulated rail. The regulator is then moved by its
// offset register, and the sensor has to follow.
TEST(BoardModel, TheCoreVoltageInputFollowsTheRegulatorWithinOneStep) {
  vboard::Board& board = Board({{"super_io", {{"sensors", {{"vcore", {{"volts", "model"}}}}}}}});
  auto& regulator = *board.find<vboard::VoltageRegulator>();
  auto& model = *board.find<vboard::BoardModel>();
  // An 8 mV converter code scaled up by the divider is about 8.88 mV at the input. Rounding to the
  // nearest code can be off by half of that, which is the tolerance used below.
  const double step = 0.008 * 1009.0 / 909.0;  // one code behind the input's divider
  // As signed 5 mV steps these are 0, -50, +100 and -100 mV.
  for (uint8_t offset : {0x00, 0xF6, 0x14, 0xEC}) {
    regulator.set_reg(vboard::VoltageRegulator::kCore, vboard::VoltageRegulator::kOffset, offset);
    // The clock has to move on before the reading, to give the model time to take up the new
    // offset.
    board.clock().sleep(1000);
    const double regulator_volts = regulator.output_mv(vboard::VoltageRegulator::kCore) / 1000.0;
    EXPECT_NEAR(Reading(board, "vcore"), model.core_volts(), step / 2) << "offset " << int(offset);
    EXPECT_NEAR(Reading(board, "vcore"), regulator_volts, 0.025) << "idle, the load line droops a few mV";
    // Even an idle CPU draws some current, so the rail must lie strictly below the regulator's own
    // output.
    EXPECT_LT(model.core_volts(), regulator_volts);
  }
}

TEST(BoardModel, AtTheStartTheBuiltInBoardReadsAsItsDocumentsSay) {
  vboard::Board& board = Board();
  EXPECT_EQ(Reading(board, "cpu"), 45);
  EXPECT_EQ(Reading(board, "cpu_package"), 47);
  EXPECT_EQ(Reading(board, "motherboard"), 34);
  EXPECT_EQ(Reading(board, "dram"), 1.2);
  // Ten simulated minutes without load. The starting values must already be the model's resting
  // point, or the readings would drift away from them.
  board.clock().sleep(600000);
  EXPECT_EQ(Reading(board, "cpu"), 45) << "idle, it stays where it settled";
  EXPECT_EQ(Reading(board, "motherboard"), 34);
}

// The loop is closed: load heats the CPU, the fan follows the temperature and cools it back.
// Comparing the state after 20 s with that after 120 s shows both still rising together.
TEST(BoardModel, LoadHeatsTheCpuTheFanFollowsItsSourceAndAFixedSensorStaysFixed) {
  vboard::Board& board = Board({{"board_model", {{"load", {{"steady", 0.5}}}}}});
  vboard::SuperIo& chip = *board.find<vboard::SuperIo>();
  const double idle_rpm = chip.fans().rpm("cpu_fan");
  board.clock().sleep(20000);
  const double warm = Reading(board, "cpu");
  const double warm_rpm = chip.fans().rpm("cpu_fan");
  board.clock().sleep(100000);
  const double hot = Reading(board, "cpu");
  EXPECT_GT(warm, 55);
  EXPECT_GT(hot, warm);
  EXPECT_GT(warm_rpm, idle_rpm) << "the CPU fan follows the CPU";
  EXPECT_GT(chip.fans().rpm("cpu_fan"), warm_rpm);

  // The CPU fan switched to the motherboard slows down, and the CPU heats further.
  chip.set_config(vboard::sio::kFanControlDevice, vboard::sio::kFanControlRegister, 0);
  // This write selects the motherboard as the source for the CPU fan, made while the gate register
  // holds 0; the next line puts the gate value back.
  chip.set_hwm(2, 0x00, 0x01);
  chip.set_config(vboard::sio::kFanControlDevice, vboard::sio::kFanControlRegister, vboard::sio::kFanControlGate);
  // No time has passed since the switch, so the drop comes from the new source alone, as the
  // motherboard is much cooler than the CPU.
  EXPECT_LT(chip.fans().rpm("cpu_fan"), warm_rpm);
  board.clock().sleep(60000);
  // With the fan now blind to the CPU, the same load must push it more than 3 °C past the earlier
  // reading within a minute.
  EXPECT_GT(Reading(board, "cpu"), hot + 3);

  // Sensors given plain numbers are cut off from the model: two minutes at full load must not move
  // them.
  vboard::Board& fixed = Board({{"board_model", {{"load", {{"steady", 1.0}}}}},
                                {"super_io", {{"sensors", {{"cpu", {{"celsius", 45.0}}}, {"vcore", {{"volts", 1.2}}}}}}}});
  fixed.clock().sleep(120000);
  EXPECT_EQ(Reading(fixed, "cpu"), 45);
  // The reading still passes through the converter, so it may differ from 1.2 V by up to half a
  // step, about 4.4 mV.
  EXPECT_NEAR(Reading(fixed, "vcore"), 1.2, 0.005);
}

// One board is read every second for 90 s, the other only once at the end. The comparison is
// exact, without a tolerance, so the model must advance in the same steps however the clock is
// moved, and a reading must not change its state.
TEST(BoardModel, StepsDoNotDependOnWhenReadingsAreTaken) {
  const json patch = {{"board_model", {{"load", {{"bursts", {{"every_ms", 20000}, {"length_ms", 8000}, {"seed", 3}}}}}}}};
  vboard::Board& often = Board(patch);
  for (int i = 0; i < 90; ++i) {
    often.clock().sleep(1000);
    Reading(often, "cpu");
  }
  // Kept as a plain number before the next board is opened, so the comparison does not need the
  // first board any more.
  const double read_often = often.find<vboard::SuperIo>()->sensors().value("cpu", often.clock().now());
  vboard::Board& once = Board(patch);
  once.clock().sleep(90000);
  EXPECT_EQ(Reading(once, "cpu"), read_often);
}

// Each row breaks one rule, such as a burst of 2000 ms in a period of 1000 ms, and the message
// must hold the full key path with its colon.
TEST(BoardModel, ProfileErrorsNameTheirKey) {
  struct Case {
    json patch;
    const char* message;
  } cases[] = {
      {{{"board_model", {{"cpu_tau_s", "slow"}}}}, "/board_model/cpu_tau_s: "},
      {{{"board_model", {{"load", {{"bursts", {{"every_ms", 1000}, {"length_ms", 2000}}}}}}}},
       "/board_model/load/bursts/length_ms: "},
      {{{"board_model", {{"load", "busy"}}}}, "/board_model/load: "},
      {{{"board_model", {{"load_line_mohm", {1, 2}}}}}, "/board_model/load_line_mohm: "},
      {{{"super_io", {{"sensors", {{"12v", {{"volts", "model"}}}}}}}}, "/super_io/sensors/12v/volts: "},
  };
  for (const Case& c : cases) {
    try {
      vboard::ValidateProfile(vboard::DefaultProfileWith(c.patch), "p.json");
      // Reached only if validation did not throw; the patch is printed, since the loop has no
      // other label for the row.
      ADD_FAILURE() << c.patch.dump() << " was accepted";
    } catch (const vboard::ProfileError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

}  // namespace
