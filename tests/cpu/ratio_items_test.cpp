// The core selection and core ratio items of group 0x03 through the host's callbacks: their
// range from the processor's MSRs, reading, staging, and the apply and save commits.
#include <gtest/gtest.h>

#include "cpu_board.h"
#include "plugin_harness.h"

namespace {

using cpu_test::json;
using testsupport::PluginHarness;

// Drives the ratio items as a host would: a test builds a simulated board, usually selects a core,
// gets or sets a ratio, then checks the board's MSRs, settings variable and mailbox commands. The
// selection outlives the call that made it, so a ratio get or set acts on the core selected last.
// Ratio values are steps above the item's minimum, not ratios. A set with a core selected only
// stages its value; selecting 0xFF and setting again commits what was staged, to the MSR or to the
// settings variable depending on the operation bits and on whether a save came before.
constexpr uint32_t kPSelect = 0x030600F0, kESelect = 0x030600F5;
constexpr uint32_t kDefaultRatio = 0x030600F9, kPRatio = 0x03060013, kERatio = 0x03060015;
// Written to a selection item in place of a core index, this turns the next ratio set into a
// commit. The value passed with that set is not used as a ratio, so the tests pass 0.
constexpr uint32_t kCommit = 0xFF;

// One processor patch and the ranges it must give. A range is a minimum and a count of values, so
// its highest ratio is minimum + count - 1.
struct RangeCase {
  const char* name;
  json processor;
  uint32_t p_minimum, p_count, e_minimum, e_count;
};

class RatioRange : public ::testing::TestWithParam<RangeCase> {};

// Built-in board: maximum non-turbo ratio 36, overclocking ratio limit 80, P-core limit 53,
// E-core limit 39, lowest E-core ratio 8 in the AP data.
TEST_P(RatioRange, FollowsTheProcessorsMsrs) {
  PluginHarness plugin(json{{"processor", GetParam().processor}});
  const ITEM_INFO p = plugin.describe(kPRatio);
  const ITEM_INFO e = plugin.describe(kERatio);
  EXPECT_EQ(p.minimum, GetParam().p_minimum);
  EXPECT_EQ(p.count, GetParam().p_count);
  EXPECT_EQ(e.minimum, GetParam().e_minimum);
  EXPECT_EQ(e.count, GetParam().e_count);
}

// Unlimited bins end both ranges at the overclocking limit: 80 - 36 + 1 = 45 and 80 - 8 + 1 = 73.
// A flex ratio of 20 replaces both minimums, 80 - 20 + 1 = 61, but only with turbo on and
// programmable ratio limits. With 3 bins each core type ends at its own limit: 53 - 36 + 1 = 18
// and 39 - 8 + 1 = 32. Without capabilities the count stays at 84.
INSTANTIATE_TEST_SUITE_P(
    Msrs, RatioRange,
    ::testing::Values(
        RangeCase{"unlimited_bins", json::object(), 36, 45, 8, 73},
        RangeCase{"flex_ratio", {{"flex_ratio", 20}}, 20, 61, 20, 61},
        RangeCase{"flex_ratio_with_turbo_off", {{"flex_ratio", 20}, {"turbo", false}}, 36, 45, 8, 73},
        RangeCase{"flex_ratio_not_programmable", {{"flex_ratio", 20}, {"ratio_limits_programmable", false}}, 36,
                  45, 8, 73},
        RangeCase{"limited_bins", {{"oc_bins", 3}}, 36, 18, 8, 32},
        RangeCase{"no_capabilities", {{"mailbox", {{"domains", json::array({{{"domain", 2}}})}}}}, 36, 84, 8, 84},
        // Upper ends below the lower ends (P: 30 < 36, E: 5 < 8) keep the table's count.
        RangeCase{"upper_below_lower",
                  {{"oc_bins", 3}, {"pcore_ratio_limits", {30, 30, 30, 30, 30, 30, 30, 30}}, {"ecore_ratio_limits", 5}},
                  36, 84, 8, 84}),
    [](const auto& info) { return std::string(info.param.name); });

// The two bytes of AP data are the P-core and E-core counts. The count describes the item but does
// not limit a set: 0xFE is stored although only 6 cores are reported, which is also what lets the
// commit index through. Just the low byte is kept, so 0x1FE becomes 0xFE. Operation 0 is enough to
// change a selection, unlike a ratio, which needs the save or apply bit.
TEST(CoreSelect, CountsTheCoresOfTheApDataAndTakesAnyByte) {
  PluginHarness plugin(cpu_test::VariablesWith({{cpu_test::kApData, 0, "06 04"}}));
  EXPECT_EQ(plugin.describe(kPSelect).count, 6u);
  EXPECT_EQ(plugin.describe(kESelect).count, 4u);
  EXPECT_EQ(plugin.get(kPSelect).value, 0u);
  EXPECT_EQ(plugin.set(kPSelect, 0x1FE, 0).status, ITEM_STATUS_OK);
  EXPECT_EQ(plugin.get(kPSelect).value, 0xFEu);
}

// The step is the core's limit less the minimum of its own core type: 52 - 36 = 16 for P-core 1
// and 41 - 8 = 33 for E-core 1. A limit below the minimum reads as 0 rather than wrapping round to
// a huge unsigned value.
TEST(TurboRatio, ReadsTheSelectedCoresLimitAsStepsFromTheMinimum) {
  PluginHarness plugin(json{{"processor", {{"pcore_ratio_limits", {53, 52, 30, 50}}, {"ecore_ratio_limits", {39, 41}}}}});
  plugin.set(kPSelect, 1, 0);
  EXPECT_EQ(plugin.get(kPRatio).value, 52u - 36);
  plugin.set(kPSelect, 2, 0);  // 30 is below the minimum 36
  EXPECT_EQ(plugin.get(kPRatio).value, 0u);
  plugin.set(kESelect, 1, 0);
  EXPECT_EQ(plugin.get(kERatio).value, 41u - 8);

  // An index of 8 to 0xFE answers OK and leaves the host's value.
  plugin.set(kPSelect, 9, 0);
  plugin.trace().clear();
  ITEM_STATUS in{};
  in.value = 0x5A;
  // The status passed in already holds 0x5A, so an unchanged value shows that the get did not
  // write one. The empty trace shows that it returned before reading the MSR.
  ITEM_STATUS s = plugin.get_with(kPRatio, in);
  EXPECT_EQ(s.status, ITEM_STATUS_OK);
  EXPECT_EQ(s.value, 0x5Au);
  EXPECT_TRUE(plugin.trace().of("HWAX_ReadMSR").empty());
  EXPECT_EQ(plugin.set(kPRatio, 5, ITEM_OP_APPLY).status, ITEM_STATUS_FAILED);
  EXPECT_EQ(plugin.set(kPRatio, 5, ITEM_OP_SAVE).status, ITEM_STATUS_FAILED);
}

TEST(TurboRatio, TurboOffReadsZeroForEveryCore) {
  PluginHarness plugin(json{{"processor", {{"turbo", false}}}});
  for (uint32_t core : {0u, 3u, 7u}) {
    plugin.set(kPSelect, core, 0);
    plugin.set(kESelect, core, 0);
    EXPECT_EQ(plugin.get(kPRatio).value, 0u) << core;
    EXPECT_EQ(plugin.get(kERatio).value, 0u) << core;
  }
}

// The base here is a fixed 8, not the P-core minimum of 36 that the ratio item uses, so core 2
// gives 51 - 8 = 43. A set answers OK even with both operation bits, yet reaches neither the MSR
// nor the variable.
TEST(TurboRatio, DefaultRatioIsTheBiosDefaultMinus8AndTakesNoSet) {
  PluginHarness plugin;  // AP data: 53 53 51 51 49 49 49 49
  plugin.set(kPSelect, 2, 0);
  EXPECT_EQ(plugin.get(kDefaultRatio).value, 51u - 8);
  plugin.trace().clear();
  EXPECT_EQ(plugin.set(kDefaultRatio, 3, ITEM_OP_SAVE | ITEM_OP_APPLY).status, ITEM_STATUS_OK);
  EXPECT_TRUE(plugin.trace().of("HWAX_WriteMSR").empty());
  EXPECT_TRUE(plugin.trace().of("variable_mailbox").empty());
}

// Stage core 2, then commit: byte 2 of MSR 0x1AD takes minimum + value; the other bytes stay.
// With unlimited bins the cores' maximum overclocking ratio follows the highest staged entry
// of the cores present (PCoreCount 6: entry 7 is written to the MSR but not counted).
TEST(TurboRatio, ApplyCommitWritesStagedCoresOnly) {
  // A non-turbo ratio of 8 makes the P-core minimum 8, so the staged steps 10 and 30 become ratios
  // 18 and 38.
  PluginHarness plugin(cpu_test::VariablesWith({{cpu_test::kApData, 0, "06"}},
                                               {{"processor", {{"max_non_turbo_ratio", 8}}}}));
  vboard::Board& b = plugin.board();
  const uint64_t before = cpu_test::Msr(b, 0x1AD);
  plugin.set(kPSelect, 2, 0);
  EXPECT_EQ(plugin.set(kPRatio, 10, ITEM_OP_APPLY).status, ITEM_STATUS_OK);
  plugin.set(kPSelect, 7, 0);
  plugin.set(kPRatio, 30, ITEM_OP_APPLY);
  EXPECT_EQ(cpu_test::Msr(b, 0x1AD), before) << "staging writes nothing";

  plugin.trace().clear();
  plugin.set(kPSelect, kCommit, 0);
  EXPECT_EQ(plugin.set(kPRatio, 0, ITEM_OP_APPLY).status, ITEM_STATUS_OK);
  // Core n owns bits 8n to 8n + 7: core 2 sits at bit 16 and core 7 at bit 56. Both bytes are
  // cleared before the new ratios go in, and the rest must equal the value read earlier.
  uint64_t expected = (before & ~(uint64_t{0xFF} << 16) & ~(uint64_t{0xFF} << 56)) | uint64_t{18} << 16 |
                      uint64_t{38} << 56;
  EXPECT_EQ(cpu_test::Msr(b, 0x1AD), expected);
  const std::vector<std::string> commands = cpu_test::MailboxCommands(b);
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0], "command 0x10 domain 0 read settings");
  // Ratio 18 rather than 38 shows that core 7 was left out of the maximum. The prefix match
  // ignores the voltage part of the command.
  EXPECT_EQ(commands[1].rfind("command 0x11 domain 0 ratio 18 ", 0), 0u) << commands[1];
}

TEST(TurboRatio, EfficientApplyCommitWritesMsr650WithoutMailbox) {
  PluginHarness plugin;
  vboard::Board& b = plugin.board();
  const uint64_t before = cpu_test::Msr(b, 0x650);
  plugin.set(kESelect, 0, 0);
  plugin.set(kERatio, 30, ITEM_OP_APPLY);  // minimum 8
  plugin.set(kESelect, kCommit, 0);
  plugin.trace().clear();
  plugin.set(kERatio, 0, ITEM_OP_APPLY);
  EXPECT_EQ(cpu_test::Msr(b, 0x650), (before & ~uint64_t{0xFF}) | 38);
  EXPECT_TRUE(cpu_test::MailboxCommands(b).empty());
}

// A save commit writes the staged ratios and mode 2 into the settings variable; the apply
// commit after it saves once more instead of writing the MSR, and clears the flag.
TEST(TurboRatio, SaveCommitThenApplyCommitWritesTheVariableTwiceAndNoMsr) {
  PluginHarness plugin(json{{"processor", {{"max_non_turbo_ratio", 8}}}});
  vboard::Board& b = plugin.board();
  plugin.set(kPSelect, 2, 0);
  plugin.set(kPRatio, 10, ITEM_OP_SAVE);
  plugin.set(kPSelect, kCommit, 0);
  plugin.trace().clear();
  EXPECT_EQ(plugin.set(kPRatio, 0, ITEM_OP_SAVE).status, ITEM_STATUS_OK);
  // P-core n is saved at offset 0x35 + n, so core 2 lands at 0x37 and holds 8 + 10 = 18.
  EXPECT_EQ(cpu_test::Field(b, cpu_test::kSettings, 0x37), 18);
  EXPECT_EQ(cpu_test::Field(b, cpu_test::kSettings, 0x34), 2);
  EXPECT_EQ(cpu_test::Field(b, cpu_test::kSettings, 0x35), 0) << "cores never staged are left alone";

  ASSERT_EQ(plugin.set(kPRatio, 0, ITEM_OP_APPLY).status, ITEM_STATUS_OK);
  std::vector<std::string> writes;
  for (const vboard::TraceEvent& e : plugin.trace().of("variable_mailbox"))
    if (e.args["command"] == "0x80000007") writes.push_back(e.args["offset"].get<std::string>());
  // The trace was last cleared before the save commit, so it covers both commits. The first writes
  // the ratio and then the mode; the second repeats just the ratio.
  EXPECT_EQ(writes, (std::vector<std::string>{"0x37", "0x34", "0x37"}));
  EXPECT_EQ(cpu_test::MsrWrites(b, "0x1AD"), 0u);

  // The flag is clear again: the next apply commit writes the MSR (nothing staged for apply).
  plugin.set(kPRatio, 0, ITEM_OP_APPLY);
  // The count was 0 just above and the trace was not cleared since, so this one write belongs to
  // the last commit. An apply commit writes the MSR even when nothing is staged for it.
  EXPECT_EQ(cpu_test::MsrWrites(b, "0x1AD"), 1u);
}

TEST(TurboRatio, BothOperationBitsOnTheCommitRunOnlyTheApply) {
  PluginHarness plugin(json{{"processor", {{"max_non_turbo_ratio", 8}}}});
  vboard::Board& b = plugin.board();
  plugin.set(kPSelect, 1, 0);
  plugin.set(kPRatio, 4, ITEM_OP_SAVE | ITEM_OP_APPLY);
  plugin.set(kPSelect, kCommit, 0);
  plugin.trace().clear();
  plugin.set(kPRatio, 0, ITEM_OP_SAVE | ITEM_OP_APPLY);
  // Core 1 is the second byte, and its staged step of 4 gives 8 + 4 = 12. That value shows that
  // staging with both bits also took the apply path.
  EXPECT_EQ((cpu_test::Msr(b, 0x1AD) >> 8) & 0xFF, 12u);
  EXPECT_TRUE(plugin.trace().of("variable_mailbox").empty());
}

TEST(TurboRatio, TimedOutMailboxWriteFailsTheApplyCommit) {
  PluginHarness plugin(json{{"processor", {{"max_non_turbo_ratio", 8}}}});
  plugin.set(kPSelect, 0, 0);
  plugin.set(kPRatio, 20, ITEM_OP_APPLY);
  plugin.set(kPSelect, kCommit, 0);
  const uint8_t before = plugin.board().find<vboard::Processor>()->mailbox().state().domains.at(0).max_ratio;
  // The fault is added after staging, so it meets only the commit. The settings read still gets
  // through and the write after it times out, which is why the command list ends with the read.
  plugin.board().add_fault(cpu_test::BusyBeforeTheWrite());
  plugin.trace().clear();
  EXPECT_EQ(plugin.set(kPRatio, 0, ITEM_OP_APPLY).status, ITEM_STATUS_FAILED);
  EXPECT_EQ(plugin.board().find<vboard::Processor>()->mailbox().state().domains.at(0).max_ratio, before);
  EXPECT_EQ(cpu_test::MailboxCommands(plugin.board()), (std::vector<std::string>{"command 0x10 domain 0 read settings"}));
}

TEST(TurboRatio, RejectedMailboxReadFailsTheApplyCommitAfterTheMsrWrite) {
  PluginHarness plugin(json{{"processor", {{"max_non_turbo_ratio", 8}}},
                        {"faults", {{{"op", "oc_mailbox.reject"}, {"address", "0x10"}, {"params", {{"code", 3}}}}}}});
  plugin.set(kPSelect, 0, 0);
  plugin.set(kPRatio, 20, ITEM_OP_APPLY);
  plugin.set(kPSelect, kCommit, 0);
  plugin.board().clear_debug_lines();
  EXPECT_EQ(plugin.set(kPRatio, 0, ITEM_OP_APPLY).status, ITEM_STATUS_FAILED);
  // The MSR is written before the mailbox is asked, so it keeps 8 + 20 = 28 although the commit
  // reports failure. A failed status therefore does not mean that nothing changed.
  EXPECT_EQ(cpu_test::Msr(plugin.board(), 0x1AD) & 0xFF, 28u);
  bool logged = false;
  for (const std::string& line : plugin.debug_lines())
    logged |= line == "[C_TURBO_RATIO_ITEM::SetItem]C_GROUP3_CPU_INTERNAL_VOLTAGE::GetInternalVoltage error!!! error code:0x3 ";
  EXPECT_TRUE(logged);
}

}  // namespace
