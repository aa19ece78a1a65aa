// Group 0x06 through the host's callbacks: the registered descriptors, the readings of a
// board that declares its sensors in units, one lock hold per reading, and the items that
// give no answer when the firmware keeps the lock.
#include <gtest/gtest.h>

#include <algorithm>

#include "monitor_trace.h"
#include "platform/vboard/profile_source.h"
#include "sensor_ids.h"
#include "platform/vboard/devices/super_io/sensors.h"
#include "platform/vboard/devices/super_io/super_io.h"
#include "platform/vboard/devices/variable_store.h"
#include "plugin_harness.h"

namespace {

using monitor_test::ChipAccesses;
using monitor_test::WindowReads;
using nlohmann::json;
using testsupport::PluginHarness;


// The built-in board with these sensors declared anew (a merge patch: the unit keys the
// built-in board gave them are removed).
json Sensors(json sensors) {
  // Edits the entries in place. For a sensor given in celsius the result keeps that value and
  // carries nulls for rpm, volts and raw, which delete those keys in the merge. Without them a
  // built-in unit could end up beside a new raw value, and the profile refuses a sensor that has
  // both.
  for (auto& [name, entry] : sensors.items()) {
    json replaced = {{"celsius", nullptr}, {"rpm", nullptr}, {"volts", nullptr}, {"raw", nullptr}};
    replaced.update(entry);
    entry = replaced;
  }
  return {{"super_io", {{"sensors", std::move(sensors)}}}};
}

// Sets the fan setup bytes the minimum speeds come from, 0x7 for the CPU fan and 0x1F for the
// chassis fan, 24 bytes apart like the control bytes. A merge patch replaces an array as a whole,
// so the full variable list is copied and changed; a list with one entry would drop the other
// variables.
json FanSetupBytes(const char* cpu_hex, const char* chassis_hex) {
  json vars = vboard::DefaultProfile()["variables"];
  for (json& v : vars)
    if (v["name"] == "VelkVFanSetupData")
      v["bytes"] = {{{"offset", "0x7"}, {"hex", cpu_hex}}, {{"offset", "0x1F"}, {"hex", chassis_hex}}};
  return {{"variables", vars}};
}

// The address by which WindowReads recognises the mapping that marks a hold of the lock.
uint64_t Facs(PluginHarness& p) { return p.board().find<vboard::AcpiTablesApi>()->table_address("facs"); }

TEST(SensorGroup, RegistersElevenItemsInChainOrderWithTheirRanges) {
  PluginHarness plugin;
  const std::vector<uint32_t> ids = plugin.ids();
  const auto first = std::find(ids.begin(), ids.end(), 0x060600A0u);
  // Ends the test before eleven ids are copied if the group is missing or cut short.
  ASSERT_LE(first + 11, ids.end());
  EXPECT_EQ(std::vector<uint32_t>(first, first + 11),
            (std::vector<uint32_t>{0x060600A0, kCpu, 0x06030015, 0x06030014, kCpuFan, kChassisFan, kVcore, k12V,
                                   0x06020062, 0x06020063, 0x06020064}));
  EXPECT_EQ(plugin.get(0x060600A0).value, 3u);
  // Temperatures are in tenths of a degree, so the range runs from 35.0 to 105.0 with a default of
  // 75.0. The count includes both ends: 1050 - 350 + 1 = 701.
  const ITEM_INFO cpu = plugin.describe(kCpu);
  EXPECT_STREQ(cpu.name, "CPU");
  EXPECT_EQ(cpu.flags, 0x20000000u);
  EXPECT_EQ(cpu.default_value, 750u);
  EXPECT_EQ(cpu.minimum, 350u);
  EXPECT_EQ(cpu.count, 701u);
  EXPECT_EQ(cpu.high_limit, 1050u);
  // Voltages are in millivolts, and the limits lie 10 % either side of 12000.
  const ITEM_INFO rail = plugin.describe(k12V);
  EXPECT_EQ(rail.minimum, 10800u);
  EXPECT_EQ(rail.low_limit, 10800u);
  EXPECT_EQ(rail.high_limit, 13200u);
  EXPECT_EQ(plugin.set(kCpu, 1, ITEM_OP_APPLY).status, ITEM_STATUS_UNSUPPORTED);
}

// The setup byte is given as hex text. Byte 0 means a minimum of 0, and a larger byte n means (n +
// 1) * 100 RPM, so 5 gives 600 and 0xFF gives 25600, which needs more than a byte-wide
// calculation.
struct FanMinimumCase {
  const char* name;
  const char* cpu_byte;
  const char* chassis_byte;
  uint32_t cpu_minimum, chassis_minimum;
};

class FanMinimum : public ::testing::TestWithParam<FanMinimumCase> {};

// Only the minimum follows the setup byte. The limits stay fixed even where the minimum passes
// them, as with 0xFF, where 25600 lies above the high limit of 7200.
TEST_P(FanMinimum, ComesFromTheFanSetupByteAndLeavesTheLimits) {
  PluginHarness plugin(FanSetupBytes(GetParam().cpu_byte, GetParam().chassis_byte));
  EXPECT_EQ(plugin.describe(kCpuFan).minimum, GetParam().cpu_minimum);
  EXPECT_EQ(plugin.describe(kChassisFan).minimum, GetParam().chassis_minimum);
  EXPECT_EQ(plugin.describe(kCpuFan).low_limit, 200u);
  EXPECT_EQ(plugin.describe(kChassisFan).high_limit, 7200u);
}

INSTANTIATE_TEST_SUITE_P(SetupBytes, FanMinimum,
                         ::testing::Values(FanMinimumCase{"zero_and_five", "00", "05", 0, 600},
                                           FanMinimumCase{"one_and_two", "01", "02", 200, 300},
                                           FanMinimumCase{"ff", "FF", "00", 25600, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SensorItems, ReadTheDeclaredValuesEachInsideOneHoldOfTheLock) {
  PluginHarness plugin(Sensors({{"cpu", {{"celsius", 45.0}}}, {"cpu_fan", {{"rpm", 1520}}}, {"12v", {{"volts", 12.096}}}}));
  // Hold numbers count from the start of the trace, so clearing it here makes the first reading
  // hold 1.
  plugin.trace().clear();
  const uint32_t ids[] = {kCpu, kCpuFan, k12V};
  // Each kind has its own unit: tenths of a degree, RPM and millivolts.
  const uint32_t expected[] = {450, 1520, 12096};
  for (int i = 0; i < 3; ++i) {
    const ITEM_STATUS s = plugin.get(ids[i]);
    EXPECT_EQ(s.status, ITEM_STATUS_OK);
    EXPECT_EQ(s.value, expected[i]);
  }
  // A window port is 0xA00 plus the register number, so 0xA71 is the CPU temperature in register
  // 0x71. The fan's two bytes must share a hold, or the firmware could step in between them and
  // the halves could belong to different speeds.
  const auto reads = WindowReads(plugin.trace(), Facs(plugin));
  ASSERT_EQ(reads.size(), 4u);
  EXPECT_EQ(reads[0].port, 0xA71u);
  EXPECT_EQ(reads[0].hold, 1);
  EXPECT_EQ(reads[1].port, 0xA3Cu) << "fan: high byte first";
  EXPECT_EQ(reads[2].port, 0xA3Du);
  EXPECT_EQ(reads[1].hold, 2);
  EXPECT_EQ(reads[2].hold, 2) << "both fan bytes in one hold";
  EXPECT_EQ(reads[3].port, 0xA04u);
  EXPECT_EQ(reads[3].hold, 3);
}

// The temperature byte is signed: 0x80 is -128 °C, or -1280 in tenths, hence the cast from the
// unsigned value. Raw 1 on the core voltage is one 8 mV step at the pin, about 8.9 mV before the
// divider, and reads as 9.
TEST(SensorItems, RawBytesAndTheCoreVoltagesFloor) {
  PluginHarness plugin(Sensors({{"cpu", {{"raw", "0x80"}}}, {"vcore", {{"raw", 0}}},
                                {"cpu_fan", {{"raw", "0x00A4"}}}, {"chassis_fan", {{"raw", "0x1234"}}}}));
  EXPECT_EQ(int32_t(plugin.get(kCpu).value), -1280);
  EXPECT_EQ(plugin.get(kVcore).value, 9u) << "raw 0 reads as raw 1";
  // 0x00A4 is 164 RPM, yet the item answers 0 with an OK status: so slow a fan counts as stopped,
  // not as a failed reading. 0x1234 on the chassis fan comes through unchanged as 4660.
  const ITEM_STATUS stopped = plugin.get(kCpuFan);
  EXPECT_EQ(stopped.status, ITEM_STATUS_OK);
  EXPECT_EQ(stopped.value, 0u);
  EXPECT_EQ(plugin.get(kChassisFan).value, 4660u);
}

TEST(SensorItems, EveryReadGoesToTheChip) {
  PluginHarness plugin;
  vboard::SuperIo& chip = *plugin.board().find<vboard::SuperIo>();
  const uint32_t before = plugin.get(kVcore).value;
  // If the two values were equal, a reading kept from the first call would pass the check below.
  ASSERT_NE(before, 1350u) << "the profile's core voltage must differ from the one set below";
  chip.sensors().set("vcore", 1.35);
  EXPECT_EQ(plugin.get(kVcore).value, 1350u) << "a regulator that changes the core voltage shows at once";
}

// Every item that takes the lock, with the firmware holding it for good: no chip access,
// status still -1 (the wrapper's line logged), except the multi-source switch, which
// answers 1 anyway.
struct LockedCase {
  const char* name;
  uint32_t id;
  // Chooses the callback: true goes through set, false through get.
  bool set;
  int32_t status;
};

class LockNotObtained : public ::testing::TestWithParam<LockedCase> {};

TEST_P(LockNotObtained, TouchesNoChipPort) {
  const LockedCase& c = GetParam();
  // The firmware never lets go of the lock, so the items have to give up waiting and answer
  // without it.
  PluginHarness plugin(json{{"global_lock", {{"firmware_hold", "forever"}}}});
  plugin.board().clear_debug_lines();
  plugin.trace().clear();
  uint32_t list[] = {1, 0x06030014, 0xFFFFFFFF};
  // One input serves all the cases: an item that takes a single value uses the 40, and the list
  // items use the buffer, which holds fan 1 with one source.
  ITEM_STATUS in{};
  in.value = 40;
  in.buffer = list;
  in.buffer_size = sizeof list;
  if (c.id == 0x04060022) list[1] = 40;  // one (fan, temperature) pair
  const ITEM_STATUS s = c.set ? plugin.set_with(c.id, in) : plugin.get_with(c.id, in);
  EXPECT_EQ(s.status, c.status);
  EXPECT_EQ(ChipAccesses(plugin.trace()), std::vector<uint32_t>{});
  // The fan mode items read their setup variables under the same lock, so without it the mailbox
  // must stay untouched too.
  EXPECT_TRUE(plugin.trace().of("variable_mailbox").empty()) << "nor the fan setup variables";
  char line[80];
  std::snprintf(line, sizeof line, "item %08X %s function return invalid status\r\n", c.id, c.set ? "SetItem" : "GetItem");
  const auto& lines = plugin.debug_lines();
  // A status of -1 is logged exactly once, and the switch, which answers 1, must not leave the
  // line at all.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string(line)), c.status == -1 ? 1 : 0);
}

// Ten sensor reads, the two fan mode reads and three sets. Setting the GPU temperature belongs
// here because it fails without the lock as well.
INSTANTIATE_TEST_SUITE_P(
    Items, LockNotObtained,
    ::testing::Values(LockedCase{"cpu", kCpu, false, -1}, LockedCase{"cpu_package", kCpuPackage, false, -1},
                      LockedCase{"motherboard", kMotherBoard, false, -1}, LockedCase{"cpu_fan", kCpuFan, false, -1},
                      LockedCase{"chassis_fan", kChassisFan, false, -1}, LockedCase{"vcore", kVcore, false, -1},
                      LockedCase{"v12", k12V, false, -1}, LockedCase{"v5", k5V, false, -1},
                      LockedCase{"v33", k3V3, false, -1}, LockedCase{"dram", kDram, false, -1},
                      LockedCase{"cpu_pwm_dc", 0x04060018, false, -1}, LockedCase{"sys_pwm_dc", 0x04070078, false, -1},
                      LockedCase{"gpu_temperature_set", 0x0406002C, true, -1},
                      LockedCase{"sio_fan_source", 0x04060022, true, -1},
                      LockedCase{"multi_source_switch", 0x040D002B, true, 1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
