// Group 0x04 through the host's callbacks: registration, the fan mode from the setup
// variables, the GPU temperature, the multi-source switch and "SIO Fan Source" with the
// register sequences they leave on the chip, and the host lists they read.
#include <gtest/gtest.h>

#include <algorithm>

#include "monitor_trace.h"
#include "platform/vboard/devices/super_io/fan_control.h"
#include "platform/vboard/devices/super_io/super_io.h"
#include "platform/vboard/devices/variable_store.h"
#include "platform/vboard/profile.h"
#include "plugin_harness.h"
#include "sensor_ids.h"
#include "tests/support/setup_guid.h"

namespace {

using monitor_test::Bank;
using monitor_test::Cfg;
using monitor_test::ChipAccesses;
using monitor_test::ChipWrite;
using monitor_test::ChipWrites;
using nlohmann::json;
using testsupport::PluginHarness;

// Ends a list passed to or from the host. It is an entry of its own, so a reader needs one slot
// more than there are sources.
constexpr uint32_t kEnd = 0xFFFFFFFF;
constexpr uint32_t kCpuPwmDc = 0x04060018, kSysPwmDc = 0x04070078, kSioFanSource = 0x04060022,
                   kSwitch = 0x040D002B, kGpu = 0x0406002C;
// Sensor item ids double as source names in the switch's lists; the plugin turns them into the
// chip's source codes.
constexpr uint32_t kCpuTemp = kCpu, kBoardTemp = kMotherBoard, kPackageTemp = kCpuPackage;
using boardkit_test::kSetupGuid;

TEST(FanGroup, RegistersEightItemsAndKeepsTheSixteenListsInternal) {
  PluginHarness plugin;
  const std::vector<uint32_t> ids = plugin.ids();
  const auto first = std::find(ids.begin(), ids.end(), 0x040600A0u);
  // Stops the test before the eight ids are copied if the group's first item is missing or sits
  // too near the end of the list.
  ASSERT_LE(first + 8, ids.end());
  EXPECT_EQ(std::vector<uint32_t>(first, first + 8),
            (std::vector<uint32_t>{0x040600A0, 0x04070010, 0x04070070, kCpuPwmDc, kSysPwmDc, kSioFanSource,
                                   kSwitch, kGpu}));
  EXPECT_EQ(plugin.get(0x040600A0).value, 0x80u);
  const ITEM_INFO sys = plugin.describe(0x04070070);
  EXPECT_STREQ(sys.name, "SYS Fan");
  EXPECT_EQ(sys.step, 1u);
  EXPECT_EQ(sys.count, 2u);
  for (uint32_t id : {kCpuPwmDc, kSysPwmDc, kSioFanSource, kSwitch, kGpu})
    EXPECT_EQ(plugin.describe(id).flags, 0x08000000u) << testsupport::HexId(id);
  // The items differ in direction: the fan mode can be read but not set, while "SIO Fan Source"
  // can be set but not read. The wrong direction answers unsupported.
  EXPECT_EQ(plugin.set(kCpuPwmDc, 1, ITEM_OP_APPLY).status, ITEM_STATUS_UNSUPPORTED);
  EXPECT_EQ(plugin.get(kSioFanSource).status, ITEM_STATUS_UNSUPPORTED);
  const auto& lines = plugin.debug_lines();
  EXPECT_EQ(std::find(lines.begin(), lines.end(), "to initialize item 04070080\r\n"), lines.end())
      << "internal items are built by the short initialiser, which logs nothing";
}

// Writes the detected mode (bytes 0 and 1 of the features variable) and the control byte (bytes 0
// and 24 of the setup data) for the CPU and system fan. Each variable is fetched, changed and
// stored back, so its other bytes keep their values. Both variables must already exist on the
// board.
void SetFanVariables(PluginHarness& p, uint8_t detect_cpu, uint8_t detect_sys, uint8_t control_cpu,
                     uint8_t control_sys) {
  vboard::VariableStoreApi& store = *p.board().find<vboard::VariableStoreApi>();
  vboard::Variable features = *store.get("VelkFanSetupFeatures", kSetupGuid);
  features.data[0] = detect_cpu;
  features.data[1] = detect_sys;
  store.set(features);
  vboard::Variable data = *store.get("VelkVFanSetupData", kSetupGuid);
  data.data[0] = control_cpu;
  data.data[24] = control_sys;
  store.set(data);
}

// The two expected values differ because the items number the same mode differently: what the CPU
// item reports as 0 or 1, the system item reports as 1 or 2.
struct ModeCase {
  const char* name;
  uint8_t detect, control;
  uint32_t cpu, sys;
};

class FanMode : public ::testing::TestWithParam<ModeCase> {};

// Control 0 leaves the choice to the detected mode, where 1 gives the lower value and 0 or 2 the
// higher. Control 1 or 2 overrides it: with detection 1 and control 2 the items report 1 and 2,
// although detection alone would give 0 and 1.
TEST_P(FanMode, ControlForcesTheModeElseTheDetectionCounts) {
  const ModeCase& c = GetParam();
  PluginHarness plugin;
  SetFanVariables(plugin, c.detect, c.detect, c.control, c.control);
  // Drops the lines logged so far, so that the first two lines checked below come from the CPU
  // item's read, which must stay the first call after this.
  plugin.board().clear_debug_lines();
  const ITEM_STATUS cpu = plugin.get(kCpuPwmDc);
  EXPECT_EQ(cpu.status, ITEM_STATUS_OK);
  EXPECT_EQ(cpu.value, c.cpu);
  EXPECT_EQ(plugin.get(kSysPwmDc).value, c.sys);
  char line[80];
  std::snprintf(line, sizeof line, "Group04 GetFanModeFromNVRAM DetectMode = %X, Control = %X", c.detect, c.control);
  const auto& lines = plugin.debug_lines();
  EXPECT_EQ(lines[0], "Group04 Auto detect - GetItem 0x4060018.");
  EXPECT_EQ(lines[1], line);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FanMode,
    ::testing::Values(ModeCase{"auto_detected_1", 1, 0, 0, 1}, ModeCase{"auto_detected_0", 0, 0, 1, 2},
                      ModeCase{"auto_detected_2", 2, 0, 1, 2}, ModeCase{"forced_1", 0, 1, 0, 1},
                      ModeCase{"forced_2", 1, 2, 1, 2},
                      // Above 2 the mode is left as the item set it.
                      ModeCase{"control_3", 1, 3, 1, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// The fans get different detected modes, so a read of the other fan's byte would show in the
// value. One system read makes two mailbox exchanges, detection first and control second. Offset
// 0x18 is the byte 24 that SetFanVariables writes.
TEST(FanMode, ReadsEachFansOwnBytesInsideOneLockHold) {
  PluginHarness plugin;
  SetFanVariables(plugin, 1, 0, 0, 0);
  EXPECT_EQ(plugin.get(kCpuPwmDc).value, 0u);
  EXPECT_EQ(plugin.get(kSysPwmDc).value, 2u);
  plugin.trace().clear();
  plugin.get(kSysPwmDc);
  const auto exchanges = plugin.trace().of("variable_mailbox");
  ASSERT_EQ(exchanges.size(), 2u);
  EXPECT_EQ(exchanges[0].args["name"], "VelkFanSetupFeatures");
  EXPECT_EQ(exchanges[0].args["offset"], "0x1");
  EXPECT_EQ(exchanges[1].args["name"], "VelkVFanSetupData");
  EXPECT_EQ(exchanges[1].args["offset"], "0x18");
}

// There is no default reading: until a value has been set the item reports failure rather than a
// temperature of 0, which could be mistaken for a real one.
TEST(GpuTemperature, FailsUntilTheHostSetsIt) {
  PluginHarness plugin;
  EXPECT_EQ(plugin.get(kGpu).status, ITEM_STATUS_FAILED);
  EXPECT_EQ(plugin.set(kGpu, 55, 0).status, ITEM_STATUS_OK);
  const ITEM_STATUS s = plugin.get(kGpu);
  EXPECT_EQ(s.status, ITEM_STATUS_OK);
  EXPECT_EQ(s.value, 55u);
}

// The chip with recognisable bits around the fan registers of banks 1 and 3.
json MarkedChip() {
  // The upper bits are set so that a write which loses them shows up. Gate register 0x93 becomes
  // 0x83 with bit 0x10 cleared. A source code replaces only the low five bits, so 0xE5 with code
  // 0x01 becomes 0xE1, and 0x80 in register 0x1F becomes 0x81 when further sources are enabled.
  return {{"super_io",
           {{"logical_devices", {{"0x07", {{"0x28", "0x93"}}}}},
            {"banks", {{"1", {{"0x00", "0xE5"}, {"0x1D", "0xA0"}, {"0x1E", "0x40"}, {"0x1F", "0x80"}}},
                       {"2", {{"0x00", "0x1C"}}}}}}}};
}

// Passes a list the way the host does, as a pointer and a size in bytes. The list is this
// function's own copy, so the pointer is good only during the call. A non-zero size_bytes
// understates the length to test where reading stops; 0 means the whole list.
ITEM_STATUS SetList(PluginHarness& p, uint32_t id, std::vector<uint32_t> list, uint32_t size_bytes = 0) {
  ITEM_STATUS in{};
  in.buffer = list.data();
  in.buffer_size = size_bytes ? size_bytes : uint32_t(4 * list.size());
  return p.set_with(id, in);
}

// A list starts with the fan index, then come the source item ids and the terminator. The writes
// are compared in order, so the sequence counts as well as the final register contents.
struct SwitchCase {
  const char* name;
  std::vector<uint32_t> list;
  std::vector<ChipWrite> writes;
};

class MultiSourceSwitch : public ::testing::TestWithParam<SwitchCase> {};

// The trace is cleared after the plugin is built, so only the switch's own writes are compared.
// The status is OK in each case, including the lists that are refused without a write.
TEST_P(MultiSourceSwitch, ProgramsTheFansBankBetweenTheGateBits) {
  PluginHarness plugin(MarkedChip());
  plugin.trace().clear();
  EXPECT_EQ(SetList(plugin, kSwitch, GetParam().list).status, ITEM_STATUS_OK);
  EXPECT_EQ(ChipWrites(plugin.trace()), GetParam().writes);
}

// The gate is cleared and set again with nothing programmed in between, and the other bits of 0x93
// survive.
const std::vector<ChipWrite> kGateOnly = {Cfg(7, 0x28, 0x83), Cfg(7, 0x28, 0x93)};

// The sources change while the gate is clear, and setting it last gives the chip the rising edge
// on which it takes them together. Register 0x1F loses bit 0 first and regains it only once three
// codes are in place; with two sources the third slot gets the unconnected code 0x1F. Four sources
// fall back to the first alone. Fan 5 has no bank but still toggles the gate, while a bad fan
// index or a list without sources causes no write.
INSTANTIATE_TEST_SUITE_P(
    Lists, MultiSourceSwitch,
    ::testing::Values(
        SwitchCase{"one_source", {1, kBoardTemp, kEnd},
                   {Cfg(7, 0x28, 0x83), Bank(1, 0x1F, 0x80), Bank(1, 0x00, 0xE1), Cfg(7, 0x28, 0x93)}},
        SwitchCase{"two_sources_third_default", {1, kCpuTemp, kGpu, kEnd},
                   {Cfg(7, 0x28, 0x83), Bank(1, 0x1F, 0x80), Bank(1, 0x00, 0xFC), Bank(1, 0x1D, 0xAB),
                    Bank(1, 0x1E, 0x5F), Bank(1, 0x1F, 0x81), Cfg(7, 0x28, 0x93)}},
        SwitchCase{"three_sources", {1, kCpuTemp, kBoardTemp, kPackageTemp, kEnd},
                   {Cfg(7, 0x28, 0x83), Bank(1, 0x1F, 0x80), Bank(1, 0x00, 0xFC), Bank(1, 0x1D, 0xA1),
                    Bank(1, 0x1E, 0x50), Bank(1, 0x1F, 0x81), Cfg(7, 0x28, 0x93)}},
        SwitchCase{"four_sources_take_the_first", {1, kPackageTemp, kCpuTemp, kCpuTemp, kCpuTemp, kEnd},
                   {Cfg(7, 0x28, 0x83), Bank(1, 0x1F, 0x80), Bank(1, 0x00, 0xF0), Cfg(7, 0x28, 0x93)}},
        SwitchCase{"unknown_source_default_code", {1, 0x06030028, kEnd},
                   {Cfg(7, 0x28, 0x83), Bank(1, 0x1F, 0x80), Bank(1, 0x00, 0xFF), Cfg(7, 0x28, 0x93)}},
        SwitchCase{"fan_without_bank", {5, kCpuTemp, kEnd}, kGateOnly},
        SwitchCase{"fan_0_cannot_be_set", {0, kCpuTemp, kEnd}, {}},
        SwitchCase{"fan_16", {16, kCpuTemp, kEnd}, {}},
        SwitchCase{"fan_index_only", {1, kEnd}, {}},
        SwitchCase{"empty", {kEnd}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Reads a fan's list back, with the fan index going in through value. The buffer has seventeen
// entries but only sixteen are announced, so the last one shows a write past the end. The result
// includes the terminator, or is the whole buffer if none was written.
std::vector<uint32_t> GetSources(PluginHarness& p, uint32_t fan, ITEM_STATUS* out = nullptr) {
  std::vector<uint32_t> buffer(17, 0xA5A5A5A5);
  ITEM_STATUS in{};
  in.value = fan;
  in.buffer = buffer.data();
  in.buffer_size = 4 * 16;
  const ITEM_STATUS s = p.get_with(kSwitch, in);
  if (out) *out = s;
  EXPECT_EQ(buffer[16], 0xA5A5A5A5u) << "written past the sixteen entries";
  const auto end = std::find(buffer.begin(), buffer.end(), kEnd);
  return std::vector<uint32_t>(buffer.begin(), end == buffer.end() ? buffer.end() : end + 1);
}

TEST(MultiSourceSwitch, KeepsEachFansListForGetItem) {
  PluginHarness plugin;
  ASSERT_EQ(SetList(plugin, kSwitch, {3, kCpuTemp, kGpu, kEnd}).status, ITEM_STATUS_OK);
  ITEM_STATUS s{};
  EXPECT_EQ(GetSources(plugin, 3, &s), (std::vector<uint32_t>{kCpuTemp, kGpu, kEnd}));
  EXPECT_EQ(s.status, ITEM_STATUS_OK);
  EXPECT_EQ(s.buffer_size, 8u) << "the terminator is not counted";
  // A fan that was never set has an empty list: just the terminator, with a size of 0.
  EXPECT_EQ(GetSources(plugin, 2, &s), (std::vector<uint32_t>{kEnd}));
  EXPECT_EQ(s.buffer_size, 0u);
  // An index past the last fan also yields only the terminator, but the size is 4 here, unlike the
  // 0 of a valid fan without sources.
  EXPECT_EQ(GetSources(plugin, 16, &s), (std::vector<uint32_t>{kEnd}));
  EXPECT_EQ(s.buffer_size, 4u);
}

TEST(MultiSourceSwitch, ShortBufferGetsNothing) {
  PluginHarness plugin;
  ASSERT_EQ(SetList(plugin, kSwitch, {1, kCpuTemp, kGpu, kEnd}).status, ITEM_STATUS_OK);
  uint32_t buffer[4] = {0xA5A5A5A5, 0xA5A5A5A5, 0xA5A5A5A5, 0xA5A5A5A5};
  ITEM_STATUS in{};
  in.value = 1;
  in.buffer = buffer;
  in.buffer_size = 8;  // two sources fit, the terminator does not
  const ITEM_STATUS s = plugin.get_with(kSwitch, in);
  // Two sources and the terminator need 12 bytes. With 8 the call writes nothing at all, so the
  // host never gets a list without an end.
  EXPECT_EQ(s.status, ITEM_STATUS_BUFFER_TOO_SMALL);
  EXPECT_EQ(s.buffer_size, 8u);
  EXPECT_EQ(buffer[0], 0xA5A5A5A5u);
  EXPECT_EQ(buffer[2], 0xA5A5A5A5u);
  // Exactly enough room: three entries are written and the fourth keeps its fill value.
  in.buffer_size = 12;
  EXPECT_EQ(plugin.get_with(kSwitch, in).status, ITEM_STATUS_OK);
  EXPECT_EQ(buffer[2], kEnd);
  EXPECT_EQ(buffer[3], 0xA5A5A5A5u);
  // The size alone would be ample, so the refusal comes from the null pointer.
  in.buffer = nullptr;
  in.buffer_size = 64;
  EXPECT_EQ(plugin.get_with(kSwitch, in).status, ITEM_STATUS_BUFFER_TOO_SMALL) << "no buffer at all";
}

TEST(MultiSourceSwitch, ListEndsAtBufferSizeWithoutATerminator) {
  PluginHarness plugin;
  // Three entries inside buffer_size; what follows is not the host's list.
  ASSERT_EQ(SetList(plugin, kSwitch, {2, kCpuTemp, kGpu, kPackageTemp, kEnd}, 12).status, ITEM_STATUS_OK);
  // 12 bytes hold the fan index and two sources, so the package sensor behind them is not taken.
  // The terminator read back is the plugin's own, as none lay within the size.
  EXPECT_EQ(GetSources(plugin, 2), (std::vector<uint32_t>{kCpuTemp, kGpu, kEnd}));
  // A size that is not a whole number of entries counts whole entries only.
  ASSERT_EQ(SetList(plugin, kSwitch, {4, kCpuTemp, kGpu, kEnd}, 11).status, ITEM_STATUS_OK);
  // 11 bytes are two whole entries, the fan index and one source; the three bytes left over are
  // ignored.
  EXPECT_EQ(GetSources(plugin, 4), (std::vector<uint32_t>{kCpuTemp, kEnd}));
  // A null buffer is an empty list.
  ITEM_STATUS in{};
  in.buffer_size = 64;
  // Clears the accesses made by the two calls above, so the empty trace speaks for the null buffer
  // alone.
  plugin.trace().clear();
  EXPECT_EQ(plugin.set_with(kSwitch, in).status, ITEM_STATUS_OK);
  EXPECT_EQ(ChipAccesses(plugin.trace()), std::vector<uint32_t>{});
}

// 257 entries without a terminator: a byte-wide count would wrap to 1 and skip the list.
TEST(MultiSourceSwitch, LongListDoesNotWrapTheCount) {
  PluginHarness plugin;
  // Gives fan 1 a stored count of one, which the oversized list below must leave in place.
  ASSERT_EQ(SetList(plugin, kSwitch, {1, kBoardTemp, kEnd}).status, ITEM_STATUS_OK);
  // One fan index and 256 sources. Only the first source differs from the rest, so the result
  // shows which entry was used.
  std::vector<uint32_t> list(257, kCpuTemp);
  list[0] = 1;
  list[1] = kPackageTemp;
  plugin.trace().clear();
  ASSERT_EQ(SetList(plugin, kSwitch, list).status, ITEM_STATUS_OK);
  EXPECT_EQ(GetSources(plugin, 1), (std::vector<uint32_t>{kPackageTemp, kEnd}))
      << "the count of 256 is refused; the old count of one keeps its slot, which takes the first source";
  const std::vector<ChipWrite> writes = ChipWrites(plugin.trace());
  // Four writes are the one-source sequence: gate off, extra sources off, source code, gate on.
  // The third carries the package sensor's code 0x10, the same code that makes 0xF0 on the marked
  // chip.
  ASSERT_EQ(writes.size(), 4u);
  EXPECT_EQ(writes[2], Bank(1, 0x00, 0x10));
}

// Here a list holds pairs of fan index and temperature before the terminator, not one fan with
// several sources.
struct PairsCase {
  const char* name;
  std::vector<uint32_t> list;
  std::vector<ChipWrite> writes;
  std::vector<std::string> lines;  // debug lines after "SW Call SetItem 0x04060022."
};

class SioFanSource : public ::testing::TestWithParam<PairsCase> {};

TEST_P(SioFanSource, FeedsTheChassisFanTheSoftwareTemperature) {
  PluginHarness plugin(MarkedChip());
  plugin.trace().clear();
  plugin.board().clear_debug_lines();
  EXPECT_EQ(SetList(plugin, kSioFanSource, GetParam().list).status, ITEM_STATUS_OK);
  EXPECT_EQ(ChipWrites(plugin.trace()), GetParam().writes);
  std::vector<std::string> lines = plugin.debug_lines();
  // Guards the first-line access and the begin() + 1 range below, which need at least one logged
  // line.
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "SW Call SetItem 0x04060022.");
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), GetParam().lines);
}

// A pair stores the temperature in bank 12 register 0x2F and points the chassis fan at code 0x0B,
// so 0xE5 becomes 0xEB. The gate is toggled once around the whole list, not per pair. The CPU fan
// is skipped and the list goes on, but a fan without a bank ends it, so the valid pair after fan 5
// is not reached. Temperatures are cut to a byte: 0x13C becomes 0x3C, logged as 60.
INSTANTIATE_TEST_SUITE_P(
    Pairs, SioFanSource,
    ::testing::Values(
        PairsCase{"chassis_then_cpu", {1, 40, 0, 50, kEnd},
                  {Cfg(7, 0x28, 0x83), Bank(12, 0x2F, 40), Bank(1, 0x1F, 0x80), Bank(1, 0x00, 0xEB),
                   Cfg(7, 0x28, 0x93)},
                  {"Fan 1 Bank = 0x1, Temperature = 40.", "Fan 0 Bank = 0x2, Temperature = 50.",
                   "Warning: Skip Fan 0 Bank = 0x2 (CPU Fan)."}},
        PairsCase{"wrong_fan_stops_the_list", {5, 40, 1, 30, kEnd},
                  kGateOnly,
                  {"Fan 5 Bank = 0xFF, Temperature = 40.", "Error: Wrong Fan 5 Bank = 0xFF."}},
        PairsCase{"last_pair_wins", {1, 40, 1, 0x13C, kEnd},
                  {Cfg(7, 0x28, 0x83), Bank(12, 0x2F, 40), Bank(1, 0x1F, 0x80), Bank(1, 0x00, 0xEB),
                   Bank(12, 0x2F, 0x3C), Bank(1, 0x1F, 0x80), Bank(1, 0x00, 0xEB), Cfg(7, 0x28, 0x93)},
                  {"Fan 1 Bank = 0x1, Temperature = 40.", "Fan 1 Bank = 0x1, Temperature = 60."}},
        PairsCase{"odd_count", {1, 40, 0, kEnd}, {}, {"Error: Wrong input buffer size = 3."}}),
    [](const auto& info) { return std::string(info.param.name); });

// Taking the global lock maps the FACS, so an empty list of mappings shows that the odd count is
// refused before the lock is asked for.
TEST(SioFanSource, OddListTouchesNoPort) {
  PluginHarness plugin;
  plugin.trace().clear();
  EXPECT_EQ(SetList(plugin, kSioFanSource, {1, 40, 0, kEnd}).status, ITEM_STATUS_OK);
  EXPECT_EQ(ChipAccesses(plugin.trace()), std::vector<uint32_t>{});
  EXPECT_TRUE(plugin.trace().of("MapPhysToLin").empty()) << "not even the lock";
}

// The built-in board's chassis fan follows the motherboard at 34 °C; fed 60 °C it speeds
// up as its curve says (30 % at 30 °C to 100 % at 70 °C, 1800 RPM at full duty).
TEST(SioFanSource, ChassisFanSpeedFollowsTheFedTemperature) {
  PluginHarness plugin;
  const ITEM_STATUS before = plugin.get(kChassisFan);
  // 34 °C is a tenth of the way from 30 to 70, so the duty is 30 + 0.1 * 70 = 37 %, and 37 % of
  // 1800 is 666 RPM.
  EXPECT_EQ(before.value, 666u);
  ASSERT_EQ(SetList(plugin, kSioFanSource, {1, 60, kEnd}).status, ITEM_STATUS_OK);
  EXPECT_EQ(plugin.get(kChassisFan).value, 1485u);
  // Replaces the software temperature as the fan's source. 56.25 % of 1800 is 1012.5, which reads
  // back as 1013.
  ASSERT_EQ(SetList(plugin, kSwitch, {1, kCpuTemp, kEnd}).status, ITEM_STATUS_OK);
  EXPECT_EQ(plugin.get(kChassisFan).value, 1013u) << "back on a sensor: the CPU at 45 °C, 56.25 %";
}

}  // namespace
