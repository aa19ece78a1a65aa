// Group 0x0B on the shipped plug-in: its registration, the power-save summary switch, the
// system-performance byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/vboard/profile.h"
#include "plugin_harness.h"

namespace {

using testsupport::PluginHarness;

// Checks the power group through the host's callbacks on a loaded plug-in, using PluginHarness to
// enumerate ids, call get and set, and read debug lines and the trace. The switch test compares
// traced variable_mailbox events with a table, so it pins down the order of the writes as well as
// their values. A test clears the trace just before the call it measures, because the harness
// keeps recording from then on.
constexpr uint32_t kPowerSave = 0x0B060055, kSystemPerformance = 0x0B060001, kTurboProfile = 0x0B060024;

TEST(PowerGroup, RegistersTwentyItemsWithoutTheTurboProfile) {
  PluginHarness plugin;
  std::vector<uint32_t> group;
  // The group number is the top byte of an id: 0x0B060055 >> 24 is 0x0B.
  for (uint32_t id : plugin.ids())
    if (id >> 24 == 0x0B) group.push_back(id);
  // An ASSERT, because front(), back() and the fixed indexes below need a filled vector.
  ASSERT_EQ(group.size(), 19u) << "twenty public initialisers, the turbo profile kept internal";
  EXPECT_EQ(group.front(), 0x0B0600A0u);
  EXPECT_EQ(group[1], kSystemPerformance);
  EXPECT_EQ(group[2], 0x0B070060u);
  EXPECT_EQ(group.back(), kPowerSave);
  EXPECT_FALSE(plugin.find(kTurboProfile).has_value());
  const ITEM_STATUS g = plugin.get(0x0B0600A0);
  EXPECT_EQ(g.status, ITEM_STATUS_OK);
  EXPECT_EQ(g.value, 3u);
  EXPECT_STREQ(plugin.describe(0x0B070069).name, "PEG - ASPM");
  EXPECT_EQ(plugin.describe(kPowerSave).flags, 0x08000000u);
  // The debug line shows that the item was seen and kept back, so its absence above is not simply
  // a missing item.
  EXPECT_NE(std::find(plugin.debug_lines().begin(), plugin.debug_lines().end(),
                      "register internal item 0B060024\r\n"),
            plugin.debug_lines().end());
}

// The sixteen SETs, in order: (variable, offset, value) for power saving and for default.
TEST(PowerGroup, PowerSaveSwitchSavesSixteenSettingsInOrder) {
  struct Expected {
    const char* variable;
    const char* offset;
    uint32_t saving, standard;
  } const table[] = {
      {"CpuSetup", "0xA", 1, 1},    {"CpuSetup", "0x15", 1, 0xFF}, {"CpuSetup", "0x4C", 6, 0xFF},
      {"Setup", "0x50", 1, 1},      {"Setup", "0x51", 1, 0},       {"PchSetup", "0x518", 2, 0},
      {"PchSetup", "0x11C", 2, 4},  {"SaSetup", "0xAE", 2, 0},     {"SaSetup", "0xAD", 2, 0},
      {"SaSetup", "0x37B", 3, 0},   {"PchSetup", "0x53", 0, 0},    {"PchSetup", "0x54", 0, 0},
      {"PchSetup", "0x55", 0, 0},   {"PchSetup", "0x56", 0, 0},    {"PchSetup", "0x57", 0, 0},
      {"PchSetup", "0x58", 0, 0},
  };
  for (uint32_t value : {1u, 0u}) {
    PluginHarness plugin;
    plugin.trace().clear();
    // Operation 0 carries no save bit, yet the switch is expected to send its whole sequence.
    EXPECT_EQ(plugin.set(kPowerSave, value, 0).status, ITEM_STATUS_OK);
    const auto sets = plugin.trace().of("variable_mailbox");
    ASSERT_EQ(sets.size(), 16u);
    for (size_t i = 0; i < 16; ++i) {
      EXPECT_EQ(sets[i].args["command"], "0x80000007") << i;
      EXPECT_EQ(sets[i].args["name"], table[i].variable) << i;
      EXPECT_EQ(sets[i].args["offset"], table[i].offset) << i;
      // Value 1 selects the saving column and 0 the standard one: the second row expects 1, then
      // 0xFF.
      EXPECT_EQ(sets[i].args["value"], vboard::HexText(value ? table[i].saving : table[i].standard)) << i;
    }
    // The driven items answer from their caches: no further exchange.
    plugin.trace().clear();
    EXPECT_EQ(plugin.get(kPowerSave).value, value);
    EXPECT_TRUE(plugin.trace().of("variable_mailbox").empty());
  }
}

// 0x1FF & 0xFF is 0xFF, so bit 8 of the request is dropped and the call still answers OK.
TEST(PowerGroup, SystemPerformanceKeepsTheLowByte) {
  PluginHarness plugin;
  EXPECT_EQ(plugin.get(kSystemPerformance).value, 0u);
  EXPECT_EQ(plugin.set(kSystemPerformance, 0x1FF, 0).status, ITEM_STATUS_OK);
  EXPECT_EQ(plugin.get(kSystemPerformance).value, 0xFFu);
}

}  // namespace
