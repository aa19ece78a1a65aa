// "CPU Cache Ratio", "CPU Graphics Frequency", "AVX Offset" and "BCLK Frequency" through the
// host's callbacks, with their effects read back from the board.
#include <gtest/gtest.h>

#include <algorithm>

#include "cpu_board.h"
#include "platform/vboard/devices/acpi_tables.h"
#include "platform/vboard/devices/graphics.h"
#include "platform/vboard/profile_source.h"
#include "plugin_harness.h"

namespace {

using cpu_test::json;
using testsupport::PluginHarness;

// Drives four CPU items through the callbacks the loaded plug-in registered, then looks past the
// answers at the virtual board: MSRs, the graphics ratio limit, saved fields and the mailbox
// words. An item's value is an index above a lowest ratio, so ring index 30 means ratio 38 (lowest
// 8) and graphics index 24 means 25 (lowest 1). A JSON patch given to the harness is in force
// while the item constructors run; a fault added to the board afterwards hits the callbacks alone.
// Traces are cleared after loading where a test counts accesses, because loading leaves events of
// its own.
constexpr uint32_t kRing = 0x030600FD, kGraphics = 0x03010060, kAvx = 0x03060F0A, kBclk = 0x03010011;

TEST(RingRatio, SetPinsMaximumAndMinimumAndTheRingDomain) {
  PluginHarness plugin;
  vboard::Board& b = plugin.board();
  // The default ring ratio is 45, reported as its distance from the lowest ratio 8, so 37.
  EXPECT_EQ(plugin.get(kRing).value, 45u - 8);
  // Bits above the two ratio fields are set first, so a write that rebuilt the MSR from nothing
  // would lose 0xABCD0000 and fail the comparison below.
  const uint64_t before = cpu_test::Msr(b, 0x620) | 0xABCD0000;
  b.find<vboard::Processor>()->set_msr(0x620, before);
  plugin.trace().clear();
  EXPECT_EQ(plugin.set(kRing, 30, 0).status, ITEM_STATUS_OK);
  // Index 30 is ratio 38 = 0x26. It goes into both seven-bit fields, bits 0-6 and 8-14, which mask
  // 0x7F7F clears, giving 0x2626 with the rest of the register kept.
  EXPECT_EQ(cpu_test::Msr(b, 0x620), (before & ~uint64_t{0x7F7F}) | 0x2626);
  EXPECT_EQ(cpu_test::MailboxCommands(b).back(), "command 0x11 domain 2 ratio 38 target 0 mV mode 0 offset 0 mV");
  EXPECT_EQ(plugin.get(kRing).value, 30u);
}

// With limited bins the upper ratio is the configured 40, so the count is 40 - 8 + 1 = 33. With
// unlimited bins it is the domain's limit of 60, giving 53. Both ends of the range are selectable,
// hence the + 1.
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
  // The patch carries the complete domain list, so the default list is copied and one entry
  // changed. Index 2 is the ring domain, the same number the mailbox commands show.
  json domains = vboard::DefaultProfile()["processor"]["mailbox"]["domains"];
  domains[2]["ratio_oc"] = false;
  PluginHarness plugin(json{{"processor", {{"mailbox", {{"domains", domains}}}}}});
  EXPECT_FALSE(plugin.find(kRing).has_value());
}

// A mailbox step that did not succeed (status or completion code) answers 0. A failed read
// sends no write, so the ring domain keeps its voltage target, mode and offset; MSR 0x620 has
// been written before the mailbox is asked.
TEST(RingRatio, AMailboxStepThatFailedAnswersFailedAndKeepsTheDomain) {
  struct Case {
    const char* name;
    json fault;
    // Whether command 0x11 is expected in the trace: true for a write the mailbox rejects, false
    // when the operation stops before sending it.
    bool write_sent;
  } const cases[] = {
      {"read rejected", {{"op", "oc_mailbox.reject"}, {"address", "0x10"}}, false},
      {"read-backs disagree", {{"op", "oc_mailbox.disagree"}, {"address", "0x10"}}, false},
      {"write rejected", {{"op", "oc_mailbox.reject"}, {"address", "0x11"}, {"params", {{"code", 5}}}}, true},
      {"write timed out", cpu_test::BusyBeforeTheWrite(), false},
  };
  // Target, offset and mode get values other than zero, so a write built from an empty record
  // after a failed read would show up as a changed domain.
  json domains = vboard::DefaultProfile()["processor"]["mailbox"]["domains"];
  domains[2]["target_mv"] = 1100;
  domains[2]["offset_mv"] = -30;
  domains[2]["mode"] = 1;
  for (const Case& c : cases) {
    PluginHarness plugin(json{{"processor", {{"mailbox", {{"domains", domains}}}}}});
    vboard::Board& b = plugin.board();
    const cpu_test::DomainSettings before = cpu_test::Domain(b, 2);
    // Added after loading, so the constructors' own mailbox reads succeed and the item is
    // registered with its normal range.
    b.add_fault(c.fault);
    plugin.trace().clear();
    EXPECT_EQ(plugin.set(kRing, 30, 0).status, ITEM_STATUS_FAILED) << c.name;
    EXPECT_EQ(cpu_test::Domain(b, 2), before) << c.name;
    // Equality with the snapshot alone would also hold if the patch had never reached the model;
    // the literal numbers prove the domain really started at 1100 mV, mode 1 and -30 mV.
    EXPECT_EQ(cpu_test::Domain(b, 2), (cpu_test::DomainSettings{before.max_ratio, 1100, 1, -30})) << c.name;
    // Failure does not roll the MSR back: both fields already hold ratio 38 (0x26) in all four
    // cases.
    EXPECT_EQ(cpu_test::Msr(b, 0x620) & 0x7F7F, 0x2626u) << c.name;
    const std::vector<std::string> commands = cpu_test::MailboxCommands(b);
    const bool sent = std::any_of(commands.begin(), commands.end(),
                                  [](const std::string& t) { return t.rfind("command 0x11", 0) == 0; });
    EXPECT_EQ(sent, c.write_sent) << c.name;
  }
}

// Here the upper ratio 5 lies under the lowest 8, and 5 - 8 + 1 would be -2, a huge number once
// unsigned. The constructor leaves the count of 76 alone and logs why.
TEST(RingRatio, AnUpperRatioBelowTheLowestKeepsTheTablesCount) {
  PluginHarness plugin(json{{"processor", {{"oc_bins", 2}, {"ring_ratio_max", 5}}}});
  EXPECT_EQ(plugin.describe(kRing).count, 76u);
  const auto& lines = plugin.debug_lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "C_RING_RATIO_ITEM::Constructor upper ratio 5 below the lowest 8, count stays 76"),
            lines.end());
}

TEST(GraphicsRatio, HiddenWithoutIntelGraphicsAndNamedByTheDetection) {
  // One board has no graphics device, the other has one whose vendor is not Intel's 0x8086; the
  // item must be missing on both.
  const json boards[] = {{{"graphics", {{"present", false}}}}, {{"graphics", {{"vendor", "0x1002"}}}}};
  for (const json& board : boards) {
    PluginHarness plugin(board);
    EXPECT_FALSE(plugin.find(kGraphics).has_value()) << board.dump();
  }
  PluginHarness plugin;
  const ITEM_INFO info = plugin.describe(kGraphics);
  EXPECT_EQ(info.flags, 0x48000000u);
  // The capability ratio 22 becomes index 21, because graphics indexes start at ratio 1.
  EXPECT_EQ(info.default_value, 22u - 1);
}

// The sources are tried in order. A mailbox ratio of 30 wins and gives 29; with 0 there, limit
// 0x14 = 20 gives 19; with limit 0xFF as well, the capability 22 gives 21.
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
  // Index 24 programs ratio 25. With apply alone the saved field at offset 0x32 must stay 0.
  ITEM_STATUS s = plugin.set(kGraphics, 24, ITEM_OP_APPLY);
  EXPECT_EQ(s.status, ITEM_STATUS_OK);
  EXPECT_EQ(s.value, 24u);
  EXPECT_EQ(s.operation, ITEM_OP_APPLY);
  EXPECT_EQ(b.find<vboard::Graphics>()->ratio_limit(), 25);
  EXPECT_EQ(cpu_test::Field(b, cpu_test::kSettings, 0x32), 0);

  // Save implies apply: the returned operation has both bits, the hardware limit moves to 27, and
  // the saved field holds the ratio 27, not the index 26.
  s = plugin.set(kGraphics, 26, ITEM_OP_SAVE);
  EXPECT_EQ(s.operation, ITEM_OP_SAVE | ITEM_OP_APPLY) << "the record comes back with apply added";
  EXPECT_EQ(b.find<vboard::Graphics>()->ratio_limit(), 27);
  EXPECT_EQ(cpu_test::Field(b, cpu_test::kSettings, 0x32), 27);
  EXPECT_EQ(cpu_test::MailboxCommands(b).back(), "command 0x11 domain 1 ratio 27 target 0 mV mode 0 offset 0 mV");
}

// The offset sits in bits 5-9. In 0xC60 those bits hold 3 and the remaining 0xC00 must survive.
// Writing 7 gives 0xC00 | 7 << 5 = 0xCE0; writing 0x25 keeps its low five bits, 5, and gives
// 0xCA0.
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

// A read or write the mailbox did not carry out answers 0: GetItem leaves the host's value,
// SetItem leaves the processor's word.
// The hardware is programmed; the saved field did not reach the firmware: 0.
TEST(GraphicsRatio, ASaveThatWasNotStoredAnswersFailed) {
  PluginHarness plugin;
  vboard::Board& b = plugin.board();
  const std::string mailbox = vboard::HexText(*b.find<vboard::AcpiTablesApi>()->dsdt_integer("RAMB"));
  // Mapping the address that RAMB names now fails, which blocks the save path while the graphics
  // hardware stays reachable. The new ratio 27 therefore remains in the hardware although the call
  // answers failed.
  b.add_fault({{"op", "MapPhysToLin"}, {"address", mailbox}});
  EXPECT_EQ(plugin.set(kGraphics, 26, ITEM_OP_SAVE).status, ITEM_STATUS_FAILED);
  EXPECT_EQ(b.find<vboard::Graphics>()->ratio_limit(), 27);
  EXPECT_EQ(cpu_test::Field(b, cpu_test::kSettings, 0x32), 0);
}

TEST(Avx, AFailedMailboxReadOrWriteAnswersFailed) {
  {
    // The fault is part of the profile because the default is read while the plug-in loads. It
    // rejects a single command, and the item is still registered, with default 0.
    PluginHarness plugin(json{{"faults", {{{"op", "oc_mailbox.reject"}, {"address", "0x1A"}, {"count", 1}}}}});
    EXPECT_EQ(plugin.describe(kAvx).default_value, 0u);
  }
  PluginHarness plugin(json{{"processor", {{"mailbox", {{"avx_word", "0xC60"}}}}}});
  vboard::Board& b = plugin.board();
  // The write rejected: the read before it (the first 0x1A command) went through.
  b.add_fault({{"op", "oc_mailbox.reject"}, {"address", "0x1A"}, {"nth", 2}, {"count", 1}});
  EXPECT_EQ(plugin.set(kAvx, 5, 0).status, ITEM_STATUS_FAILED);
  EXPECT_EQ(b.find<vboard::Processor>()->mailbox().state().avx_word, 0xC60u);

  // This rule has no count, so the mailbox stays busy for both the set and the get that follow.
  b.add_fault({{"op", "oc_mailbox.busy"}});
  plugin.trace().clear();
  EXPECT_EQ(plugin.set(kAvx, 5, 0).status, ITEM_STATUS_FAILED);
  ITEM_STATUS in{};
  in.value = 0x17;
  const ITEM_STATUS got = plugin.get_with(kAvx, in);
  EXPECT_EQ(got.status, ITEM_STATUS_FAILED);
  EXPECT_EQ(got.value, 0x17u);
  // The wait for a free mailbox comes before the command is written, so a busy mailbox means no
  // MSR write at all, not even the one that would start a read.
  EXPECT_TRUE(plugin.trace().of("HWAX_WriteMSR").empty());
  EXPECT_EQ(b.find<vboard::Processor>()->mailbox().state().avx_word, 0xC60u);
}

// Both callbacks hand back the value they were given, even with the save bit set; the empty traces
// show that neither a variable save nor an MSR read stands behind the OK.
TEST(Bclk, AnswersOkWithTheCallersValueAndTouchesNothing) {
  PluginHarness plugin;
  plugin.trace().clear();
  ITEM_STATUS in{};
  in.value = 0x1234;
  const ITEM_STATUS got = plugin.get_with(kBclk, in);
  EXPECT_EQ(got.status, ITEM_STATUS_OK);
  EXPECT_EQ(got.value, 0x1234u);
  const ITEM_STATUS set = plugin.set(kBclk, 7000, ITEM_OP_SAVE);
  EXPECT_EQ(set.status, ITEM_STATUS_OK);
  EXPECT_EQ(set.value, 7000u);
  EXPECT_TRUE(plugin.trace().of("variable_mailbox").empty());
  EXPECT_TRUE(plugin.trace().of("HWAX_ReadMSR").empty());
}

}  // namespace
