// "CPU Cache Ratio", "CPU Graphics Frequency", "AVX Offset" and "BCLK Frequency" through the
// host's callbacks, with their effects read back from the board.
#include <gtest/gtest.h>

#include "cpu_board.h"
#include "platform/vboard/devices/graphics.h"
#include "plugin_harness.h"

namespace {

using cpu_test::json;
using testsupport::PluginHarness;

constexpr uint32_t kRing = 0x030600FD, kGraphics = 0x03010060, kAvx = 0x03060F0A, kBclk = 0x03010011;

TEST(RingRatio, SetPinsMaximumAndMinimumAndTheRingDomain) {
  PluginHarness plugin;
  vboard::Board& b = plugin.board();
  EXPECT_EQ(plugin.get(kRing).value, 45u - 8);
  const uint64_t before = cpu_test::Msr(b, 0x620) | 0xABCD0000;
  b.find<vboard::Processor>()->set_msr(0x620, before);
  plugin.trace().clear();
  EXPECT_EQ(plugin.set(kRing, 30, 0).status, ITEM_STATUS_OK);
  EXPECT_EQ(cpu_test::Msr(b, 0x620), (before & ~uint64_t{0x7F7F}) | 0x2626);
  EXPECT_EQ(cpu_test::MailboxCommands(b).back(), "command 0x11 domain 2 ratio 38 target 0 mV mode 0 offset 0 mV");
  EXPECT_EQ(plugin.get(kRing).value, 30u);
}

TEST(RingRatio, RangeFromCapabilitiesOrTheMsrAndHiddenWithoutRatioOverclocking) {
  {
    PluginHarness plugin(json{{"processor", {{"oc_bins", 2}, {"ring_ratio_max", 40}}}});
    EXPECT_EQ(plugin.describe(kRing).count, 40u - 8 + 1);
  }
  {
    PluginHarness plugin;  // unlimited bins: the ring domain's overclocking limit 60
    EXPECT_EQ(plugin.describe(kRing).minimum, 8u);
    EXPECT_EQ(plugin.describe(kRing).count, 60u - 8 + 1);
  }
  json domains = vboard::DefaultProfile()["processor"]["mailbox"]["domains"];
  domains[2]["ratio_oc"] = false;
  PluginHarness plugin(json{{"processor", {{"mailbox", {{"domains", domains}}}}}});
  EXPECT_FALSE(plugin.find(kRing).has_value());
}

// Only the status of the mailbox calls counts: a rejected read still sends the write, with
// the record as zero as it started.
TEST(RingRatio, RejectedReadStillWritesTheRatioWithZeroVoltages) {
  json domains = vboard::DefaultProfile()["processor"]["mailbox"]["domains"];
  domains[2]["target_mv"] = 1100;
  PluginHarness plugin(json{{"processor", {{"mailbox", {{"domains", domains}}}}},
                            {"faults", {{{"op", "oc_mailbox.reject"}, {"address", "0x10"}}}}});
  plugin.trace().clear();
  EXPECT_EQ(plugin.set(kRing, 2, 0).status, ITEM_STATUS_OK);
  EXPECT_EQ(cpu_test::MailboxCommands(plugin.board()).back(),
            "command 0x11 domain 2 ratio 10 target 0 mV mode 0 offset 0 mV");
}

TEST(GraphicsRatio, HiddenWithoutIntelGraphicsAndNamedByTheDetection) {
  const json boards[] = {{{"graphics", {{"present", false}}}}, {{"graphics", {{"vendor", "0x1002"}}}}};
  for (const json& board : boards) {
    PluginHarness plugin(board);
    EXPECT_FALSE(plugin.find(kGraphics).has_value()) << board.dump();
  }
  PluginHarness plugin;
  const ITEM_INFO info = plugin.describe(kGraphics);
  EXPECT_EQ(info.flags, 0x48000000u);
  EXPECT_EQ(info.default_value, 22u - 1);
}

TEST(GraphicsRatio, ReadsTheMailboxThenTheLimitThenTheCapability) {
  struct Case {
    uint32_t mailbox_ratio;
    const char* limit;
    uint32_t value;
  } const cases[] = {{30, "0xFF", 29}, {0, "0x14", 19}, {0, "0xFF", 21}};
  for (const Case& c : cases) {
    json domains = vboard::DefaultProfile()["processor"]["mailbox"]["domains"];
    domains[1]["max_ratio"] = c.mailbox_ratio;
    PluginHarness plugin(json{{"processor", {{"mailbox", {{"domains", domains}}}}},
                              {"graphics", {{"ratio_limit", c.limit}}}});
    EXPECT_EQ(plugin.get(kGraphics).value, c.value) << c.mailbox_ratio << " " << c.limit;
  }
}

TEST(GraphicsRatio, SetProgramsTheHardwareAndSavesOnlyWithSave) {
  PluginHarness plugin;
  vboard::Board& b = plugin.board();
  ITEM_STATUS s = plugin.set(kGraphics, 24, ITEM_OP_APPLY);
  EXPECT_EQ(s.status, ITEM_STATUS_OK);
  EXPECT_EQ(s.value, 24u);
  EXPECT_EQ(s.operation, ITEM_OP_APPLY);
  EXPECT_EQ(b.find<vboard::Graphics>()->ratio_limit(), 25);
  EXPECT_EQ(cpu_test::Field(b, cpu_test::kSettings, 0x32), 0);

  s = plugin.set(kGraphics, 26, ITEM_OP_SAVE);
  EXPECT_EQ(s.operation, ITEM_OP_SAVE | ITEM_OP_APPLY) << "the record comes back with apply added";
  EXPECT_EQ(b.find<vboard::Graphics>()->ratio_limit(), 27);
  EXPECT_EQ(cpu_test::Field(b, cpu_test::kSettings, 0x32), 27);
  EXPECT_EQ(cpu_test::MailboxCommands(b).back(), "command 0x11 domain 1 ratio 27 target 0 mV mode 0 offset 0 mV");
}

TEST(Avx, ReadsAndWritesBits9To5OnlyAndAlwaysAnswersOk) {
  PluginHarness plugin(json{{"processor", {{"mailbox", {{"avx_word", "0xC60"}}}}}});  // offset 3, bits 10-11
  vboard::Board& b = plugin.board();
  EXPECT_EQ(plugin.describe(kAvx).default_value, 3u);
  EXPECT_EQ(plugin.get(kAvx).value, 3u);
  EXPECT_EQ(plugin.set(kAvx, 7, 0).status, ITEM_STATUS_OK);
  EXPECT_EQ(b.find<vboard::Processor>()->mailbox().state().avx_word, 0xCE0u);
  // A value wider than five bits changes no other bit of the word.
  EXPECT_EQ(plugin.set(kAvx, 0x25, 0).status, ITEM_STATUS_OK);
  EXPECT_EQ(b.find<vboard::Processor>()->mailbox().state().avx_word, 0xCA0u);
}

TEST(Avx, BusyOrRejectingMailboxStillAnswersOk) {
  {
    PluginHarness plugin(json{{"faults", {{{"op", "oc_mailbox.reject"}, {"address", "0x1A"}, {"count", 1}}}}});
    EXPECT_EQ(plugin.describe(kAvx).default_value, 0u);
    EXPECT_EQ(plugin.set(kAvx, 5, 0).status, ITEM_STATUS_OK);
  }
  PluginHarness plugin;
  plugin.board().add_fault({{"op", "oc_mailbox.busy"}});
  plugin.trace().clear();
  EXPECT_EQ(plugin.set(kAvx, 5, 0).status, ITEM_STATUS_OK);
  EXPECT_EQ(plugin.get(kAvx).status, ITEM_STATUS_OK);
  EXPECT_TRUE(plugin.trace().of("HWAX_WriteMSR").empty());
}

TEST(Bclk, AnswersOkWithTheCallersValueAndTouchesNothing) {
  PluginHarness plugin;
  plugin.trace().clear();
  EXPECT_EQ(plugin.get(kBclk).status, ITEM_STATUS_OK);
  EXPECT_EQ(plugin.set(kBclk, 7000, ITEM_OP_SAVE).value, 7000u);
  EXPECT_TRUE(plugin.trace().of("variable_mailbox").empty());
  EXPECT_TRUE(plugin.trace().of("HWAX_ReadMSR").empty());
}

}  // namespace
