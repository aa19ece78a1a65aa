// Group 0x11 through the host's callbacks: the three registers "Watch Dog Timer" writes,
// and what the chip's watchdog does with them on the virtual clock.
#include <gtest/gtest.h>

#include <algorithm>

#include "monitor_trace.h"
#include "platform/vboard/devices/super_io/super_io.h"
#include "platform/vboard/profile.h"
#include "platform/vboard/devices/super_io/watchdog.h"
#include "plugin_harness.h"

namespace {

using monitor_test::Cfg;
using monitor_test::ChipWrite;
using monitor_test::ChipWrites;
using nlohmann::json;
using testsupport::PluginHarness;

constexpr uint32_t kWatchdog = 0x11060007;

// Every other bit of the three registers set, so that a lost bit shows.
json MarkedWatchdog(uint8_t route, uint8_t control) {
  // The route is register 0xF0 of device 0x0D and the control is register 0x30 of device 0x08,
  // given as their values before the plug-in writes.
  return {{"super_io",
           {{"logical_devices", {{"0x0D", {{"0xF0", vboard::HexText(route)}}}, {"0x08", {{"0x30", vboard::HexText(control)}}}}}}}};
}

TEST(WatchdogGroup, RegistersTheGroupAndTheTimer) {
  PluginHarness plugin;
  const std::vector<uint32_t> ids = plugin.ids();
  const auto first = std::find(ids.begin(), ids.end(), 0x110600A0u);
  // The timer's id is read right behind the group's, so both must be there first.
  ASSERT_LE(first + 2, ids.end());
  EXPECT_EQ(first[1], kWatchdog);
  EXPECT_STREQ(plugin.describe(kWatchdog).name, "Watch Dog Timer");
  EXPECT_EQ(plugin.describe(kWatchdog).flags, 0x08000000u);
  // The timer can be set but not read back, so a get is refused.
  EXPECT_EQ(plugin.get(kWatchdog).status, ITEM_STATUS_UNSUPPORTED);
}

// The register values before the call, and the writes expected from it in their exact order.
struct WatchdogCase {
  const char* name;
  uint32_t value;
  uint8_t route_before, control_before;
  std::vector<ChipWrite> writes;
};

class WatchdogRegisters : public ::testing::TestWithParam<WatchdogCase> {};

TEST_P(WatchdogRegisters, KeepEveryOtherBit) {
  const WatchdogCase& c = GetParam();
  PluginHarness plugin(MarkedWatchdog(c.route_before, c.control_before));
  // Removes the start-up traffic, since the whole trace is compared with the expected writes.
  plugin.trace().clear();
  EXPECT_EQ(plugin.set(kWatchdog, c.value, 0).status, ITEM_STATUS_OK);
  EXPECT_EQ(ChipWrites(plugin.trace()), c.writes);
  EXPECT_TRUE(plugin.trace().of("MapPhysToLin").empty()) << "no lock";
}

// A start sets 0x08 and clears 0x10 in the route, so 0xF7 becomes 0xEF, and sets 0x10 in the
// control. A stop clears 0x18 in the route, so 0xFF becomes 0xE7, and clears 0x10 in the control.
// The count is written last and is the low byte of the value, which also decides between the two:
// 0x100 has low byte 0 and stops, 0x1FF starts with 255.
INSTANTIATE_TEST_SUITE_P(
    Values, WatchdogRegisters,
    ::testing::Values(
        WatchdogCase{"start_10", 10, 0xF7, 0xEF, {Cfg(0x0D, 0xF0, 0xEF), Cfg(0x08, 0x30, 0xFF), Cfg(0x08, 0xF9, 10)}},
        WatchdogCase{"stop", 0, 0xFF, 0xFF, {Cfg(0x0D, 0xF0, 0xE7), Cfg(0x08, 0x30, 0xEF), Cfg(0x08, 0xF9, 0)}},
        WatchdogCase{"0x100_is_a_stop", 0x100, 0x18, 0x10, {Cfg(0x0D, 0xF0, 0x00), Cfg(0x08, 0x30, 0x00), Cfg(0x08, 0xF9, 0)}},
        WatchdogCase{"0x1FF_is_255", 0x1FF, 0x10, 0x00, {Cfg(0x0D, 0xF0, 0x08), Cfg(0x08, 0x30, 0x10), Cfg(0x08, 0xF9, 255)}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Watchdog, RunsOutOnTheClockAndResetsTheBoard) {
  PluginHarness plugin;
  vboard::SuperIo& chip = *plugin.board().find<vboard::SuperIo>();
  ASSERT_EQ(plugin.set(kWatchdog, 10, 0).status, ITEM_STATUS_OK);
  const uint64_t started = plugin.board().clock().now();
  EXPECT_TRUE(chip.watchdog().running());
  // A unit is one second by default, so ten units last 10000 ms. This stops one millisecond short
  // of that, and the count register still shows 1 and not 0.
  plugin.board().clock().sleep(9999);
  EXPECT_EQ(chip.config(0x08, 0xF9), 1) << "a unit left, rounded up";
  EXPECT_TRUE(chip.watchdog().resets().empty());
  // The last millisecond brings the reset, exactly 10000 ms after the start.
  plugin.board().clock().sleep(1);
  ASSERT_EQ(chip.watchdog().resets().size(), 1u);
  EXPECT_EQ(chip.watchdog().resets()[0].at_ms, started + 10000);
  EXPECT_FALSE(chip.watchdog().running());
  EXPECT_EQ(chip.config(0x08, 0x30) & 0x10, 0) << "the restart put the chip back to its power-on registers";
  // The reset must also show in the trace, along with exactly one restart of the board.
  const auto events = plugin.trace().of("super_io");
  EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const auto& e) { return e.args["event"] == "watchdog reset"; }));
  EXPECT_EQ(plugin.trace().of("restart").size(), 1u);
}

TEST(Watchdog, StoppedBeforeItRunsOutResetsNothing) {
  PluginHarness plugin;
  vboard::SuperIo& chip = *plugin.board().find<vboard::SuperIo>();
  ASSERT_EQ(plugin.set(kWatchdog, 10, 0).status, ITEM_STATUS_OK);
  plugin.board().clock().sleep(5000);
  ASSERT_EQ(plugin.set(kWatchdog, 0, 0).status, ITEM_STATUS_OK);
  // Far beyond the ten seconds first asked for, so a countdown that had kept going would have run
  // out by now.
  plugin.board().clock().sleep(60000);
  EXPECT_TRUE(chip.watchdog().resets().empty());
  EXPECT_FALSE(chip.watchdog().running());
}

TEST(Watchdog, WithoutTheResetRouteItOnlyRunsOut) {
  // With a unit of 60000 ms a value of 2 lasts 120000 ms, so the timer must still be running at
  // 119999.
  PluginHarness plugin(json{{"super_io", {{"watchdog", {{"unit_ms", 60000}}}}}});
  vboard::SuperIo& chip = *plugin.board().find<vboard::SuperIo>();
  // The timer is started first because starting sets the route bit itself; a route cleared
  // beforehand would be set again.
  ASSERT_EQ(plugin.set(kWatchdog, 2, 0).status, ITEM_STATUS_OK);
  chip.set_config(0x0D, 0xF0, 0x00);  // someone routed it away
  plugin.board().clock().sleep(119999);
  EXPECT_TRUE(chip.watchdog().running()) << "the profile's unit is a minute";
  plugin.board().clock().sleep(1);
  EXPECT_TRUE(chip.watchdog().resets().empty());
  // The expiry is still counted, which tells a timer that ran out unrouted from one that never ran
  // out.
  EXPECT_EQ(chip.watchdog().expiries_without_reset(), 1u);
}

}  // namespace
