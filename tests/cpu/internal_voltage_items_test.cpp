// The four internal voltage items (list items) through the host's callbacks: the lists they
// hand out, the key/value lists they take, and what reaches the mailbox.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "cpu_board.h"
#include "platform/vboard/profile_source.h"
#include "plugin_harness.h"

namespace {

using cpu_test::json;
using testsupport::PluginHarness;

constexpr uint32_t kCore = 0x030D0012, kSystemAgent = 0x030D0022, kL2 = 0x030D0026, kCache = 0x030D0028;
constexpr uint32_t kEnd = 0xFFFFFFFF;

json DomainBoard(uint32_t domain, const json& settings, json extra = json::object()) {
  json domains = vboard::DefaultProfile()["processor"]["mailbox"]["domains"];
  for (json& d : domains)
    if (d["domain"] == domain) d.merge_patch(settings);
  extra["processor"]["mailbox"]["domains"] = domains;
  return extra;
}

std::vector<uint32_t> List(const PluginHarness& plugin, uint32_t id, ITEM_STATUS* answer = nullptr) {
  std::vector<uint32_t> words(32, 0xCCCCCCCC);
  const ITEM_STATUS s = plugin.get(id, words.data(), uint32_t(words.size() * 4));
  if (answer) *answer = s;
  words.resize(std::min<size_t>(s.buffer_size / 4, words.size()));
  return words;
}

TEST(InternalVoltage, CoreListCarriesOffsetTargetAndModeWithTheirRanges) {
  PluginHarness plugin(DomainBoard(0, {{"offset_mv", -50}, {"target_mv", 1200}, {"mode", 1}}));
  ITEM_STATUS s;
  const std::vector<uint32_t> list = List(plugin, kCore, &s);
  EXPECT_EQ(s.status, ITEM_STATUS_OK);
  EXPECT_EQ(s.buffer_size, 88u);
  EXPECT_EQ(list, (std::vector<uint32_t>{0, 949, 0x08000000, 0, 0x00FFFC19, 1, 1999,  //
                                         1, 950, 0x08000000, 750, 250, 1, 1671,       //
                                         2, 1, 0x08000000, 0, 0, 1, 2, kEnd}));
}

TEST(InternalVoltage, ListValuesPerDomain) {
  struct Case {
    uint32_t id, domain;
    json settings;
    uint32_t offset, target, mode;
  } const cases[] = {
      {kCore, 0, {{"target_mv", 200}}, 999, 0, 0},  // below the base 250
      {kSystemAgent, 4, {{"offset_mv", 20}, {"target_mv", 1000}}, 20, 300, 0},
      {kL2, 5, {{"offset_mv", 999}, {"target_mv", 1800}, {"mode", 1}}, 1998, 1100, 1},
      {kCache, 2, {{"offset_mv", -999}, {"target_mv", 1920}}, 0, 1670, 0},
  };
  for (const Case& c : cases) {
    PluginHarness plugin(DomainBoard(c.domain, c.settings));
    const std::vector<uint32_t> list = List(plugin, c.id);
    ASSERT_EQ(list.size(), 22u) << testsupport::HexId(c.id);
    EXPECT_EQ(list[1], c.offset) << testsupport::HexId(c.id);
    EXPECT_EQ(list[8], c.target) << testsupport::HexId(c.id);
    EXPECT_EQ(list[15], c.mode) << testsupport::HexId(c.id);
  }
}

TEST(InternalVoltage, SystemAgentRangesAndL2NeedsEfficientCores) {
  {
    PluginHarness with(cpu_test::VariablesWith({{cpu_test::kApData, 1, "04"}}));
    const std::vector<uint32_t> sa = List(with, kSystemAgent);
    EXPECT_EQ(std::vector<uint32_t>(sa.begin(), sa.begin() + 7),
              (std::vector<uint32_t>{0, 0, 0x08000000, 0, 0, 1, 1000}));
    EXPECT_EQ(sa[10], 300u);
    EXPECT_EQ(sa[11], 700u);
    EXPECT_EQ(sa[13], 601u);
    EXPECT_TRUE(with.find(kL2).has_value());
  }
  PluginHarness without(cpu_test::VariablesWith({{cpu_test::kApData, 1, "00"}}));
  EXPECT_FALSE(without.find(kL2).has_value());
  EXPECT_TRUE(without.find(kCache).has_value());
}

// A buffer too small (or none) gets nothing at all: 0x40, buffer and size as they were.
TEST(InternalVoltage, ShortBufferAnswers0x40AndWritesNothing) {
  PluginHarness plugin;
  std::vector<uint32_t> words(22, 0xCCCCCCCC);
  ITEM_STATUS s = plugin.get(kCore, words.data(), 87);
  EXPECT_EQ(s.status, ITEM_STATUS_BUFFER_TOO_SMALL);
  EXPECT_EQ(s.buffer_size, 87u);
  EXPECT_EQ(words, std::vector<uint32_t>(22, 0xCCCCCCCC));
  s = plugin.get(kCore, nullptr, 88);
  EXPECT_EQ(s.status, ITEM_STATUS_BUFFER_TOO_SMALL);
  EXPECT_EQ(plugin.get(kCore, words.data(), 88).status, ITEM_STATUS_OK);
}

// One SetItem: the FIVR pair (bit 3 cleared, bit 2 kept), the read, exactly one write.
TEST(InternalVoltage, SetSendsTheFivrPairThenOneWriteForTheDomain) {
  PluginHarness plugin(DomainBoard(0, {{"offset_mv", -50}, {"target_mv", 1200}, {"mode", 1}}));
  plugin.trace().clear();
  uint32_t list[] = {0, 949, kEnd};
  EXPECT_EQ(plugin.set_list(kCore, list, sizeof list).status, ITEM_STATUS_OK);
  EXPECT_EQ(cpu_test::MailboxCommands(plugin.board()),
            (std::vector<std::string>{"command 0x14 read FIVR", "command 0x15 FIVR bit2 1 bit3 0",
                                      "command 0x10 domain 0 read settings",
                                      "command 0x11 domain 0 ratio 53 target 1200 mV mode 1 offset -50 mV"}));
}

struct SetCase {
  const char* name;
  uint32_t id, domain;
  json before;
  std::vector<uint32_t> list;
  json oc_bins;  // null: the built-in 7
  const char* written;
};

class InternalVoltageSet : public ::testing::TestWithParam<SetCase> {};

TEST_P(InternalVoltageSet, ChangesOnlyTheNamedSubValues) {
  const SetCase& c = GetParam();
  json extra = json::object();
  if (!c.oc_bins.is_null()) extra["processor"]["oc_bins"] = c.oc_bins;
  PluginHarness plugin(DomainBoard(c.domain, c.before, extra));
  std::vector<uint32_t> list = c.list;
  plugin.trace().clear();
  EXPECT_EQ(plugin.set_list(c.id, list.data(), uint32_t(list.size() * 4)).status, ITEM_STATUS_OK);
  const std::vector<std::string> commands = cpu_test::MailboxCommands(plugin.board());
  ASSERT_FALSE(commands.empty());
  EXPECT_EQ(commands.back(), c.written);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, InternalVoltageSet,
    ::testing::Values(
        SetCase{"offset_999_is_zero", kCore, 0, {{"offset_mv", -50}, {"target_mv", 1200}, {"mode", 1}},
                {0, 999, kEnd}, nullptr, "command 0x11 domain 0 ratio 53 target 1200 mV mode 1 offset 0 mV"},
        SetCase{"target_0_writes_0", kCore, 0, {{"target_mv", 1200}, {"mode", 1}}, {1, 0, kEnd}, nullptr,
                "command 0x11 domain 0 ratio 53 target 0 mV mode 1 offset 0 mV"},
        SetCase{"target_and_mode", kCache, 2, json::object(), {2, 1, 1, 950, kEnd}, nullptr,
                "command 0x11 domain 2 ratio 45 target 1200 mV mode 1 offset 0 mV"},
        SetCase{"system_agent_offset_unbiased", kSystemAgent, 4, json::object(), {0, 20, kEnd}, nullptr,
                "command 0x11 domain 4 ratio 0 target 0 mV mode 0 offset 20 mV"},
        SetCase{"unknown_key_ignored", kL2, 5, {{"offset_mv", 10}}, {7, 123, kEnd}, nullptr,
                "command 0x11 domain 5 ratio 0 target 0 mV mode 0 offset 10 mV"},
        // Without unlimited bins a target needs mode 1: with mode 0 it goes out as 0.
        SetCase{"limited_bins_mode_0_drops_target", kCore, 0, json::object(), {1, 950, kEnd}, 3,
                "command 0x11 domain 0 ratio 53 target 0 mV mode 0 offset 0 mV"},
        SetCase{"limited_bins_mode_1_keeps_target", kCore, 0, json::object(), {1, 950, 2, 1, kEnd}, 3,
                "command 0x11 domain 0 ratio 53 target 1200 mV mode 1 offset 0 mV"}),
    [](const auto& info) { return std::string(info.param.name); });

// The host's list is read no further than buffer_size, terminated or not.
TEST(InternalVoltage, SetStopsAtTheEndOfTheBufferWithoutTerminator) {
  PluginHarness plugin;
  uint32_t words[] = {0, 1049, 1, 950, kEnd};  // only the first pair lies within 8 bytes
  plugin.trace().clear();
  EXPECT_EQ(plugin.set_list(kCore, words, 8).status, ITEM_STATUS_OK);
  EXPECT_EQ(cpu_test::MailboxCommands(plugin.board()).back(),
            "command 0x11 domain 0 ratio 53 target 0 mV mode 0 offset 50 mV");

  plugin.trace().clear();
  uint32_t odd[] = {0, 1049, 1};  // a key without its value at the end
  EXPECT_EQ(plugin.set_list(kCore, odd, sizeof odd).status, ITEM_STATUS_OK);
  EXPECT_EQ(cpu_test::MailboxCommands(plugin.board()).back(),
            "command 0x11 domain 0 ratio 53 target 0 mV mode 0 offset 50 mV");

  plugin.trace().clear();
  EXPECT_EQ(plugin.set_list(kCore, nullptr, 64).status, ITEM_STATUS_OK);
  EXPECT_EQ(cpu_test::MailboxCommands(plugin.board()).back(),
            "command 0x11 domain 0 ratio 53 target 0 mV mode 0 offset 50 mV")
      << "a null buffer sets nothing";
}

bool Logged(const PluginHarness& plugin, const std::string& line) {
  const auto& lines = plugin.debug_lines();
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(InternalVoltage, RejectedReadOrWriteFailsWithTheErrorLine) {
  {
    PluginHarness rejected_read(json{{"faults", {{{"op", "oc_mailbox.reject"}, {"address", "0x10"}}}}});
    EXPECT_EQ(rejected_read.get(kCore, std::vector<uint32_t>(22).data(), 88).status, ITEM_STATUS_FAILED);
    EXPECT_TRUE(Logged(rejected_read, "C_GROUP3_CPU_INTERNAL_VOLTAGE::GetInternalVoltage error!!! error code:0x1 "));
  }
  PluginHarness rejected_write(
      json{{"faults", {{{"op", "oc_mailbox.reject"}, {"address", "0x11"}, {"params", {{"code", 4}}}}}}});
  uint32_t list[] = {0, 999, kEnd};
  EXPECT_EQ(rejected_write.set_list(kCore, list, sizeof list).status, ITEM_STATUS_FAILED);
  EXPECT_TRUE(Logged(rejected_write, "C_GROUP3_CPU_INTERNAL_VOLTAGE::SetInternalVoltage error!!! error code:0x4 "));
}

// A write that timed out reached nothing: 0 with the error line, the domain as it was.
TEST(InternalVoltage, TimedOutWriteFails) {
  PluginHarness plugin(DomainBoard(0, {{"offset_mv", -50}, {"target_mv", 1200}, {"mode", 1}}));
  vboard::Board& b = plugin.board();
  const cpu_test::DomainSettings before = cpu_test::Domain(b, 0);
  b.add_fault(cpu_test::BusyBeforeTheWrite());
  uint32_t list[] = {0, 999, kEnd};
  EXPECT_EQ(plugin.set_list(kCore, list, sizeof list).status, ITEM_STATUS_FAILED);
  EXPECT_TRUE(Logged(plugin, "C_GROUP3_CPU_INTERNAL_VOLTAGE::SetInternalVoltage error!!! error code:0x0 "));
  EXPECT_EQ(cpu_test::Domain(b, 0), before);
}

// Without a FIVR read there is nothing to write back (bit 2 stays set); the voltage write
// goes ahead.
TEST(InternalVoltage, FailedFivrReadWritesNoFivrConfiguration) {
  PluginHarness plugin(json{{"processor", {{"mailbox", {{"fivr_bit2", true}, {"fivr_bit3", true}}}}}});
  vboard::Board& b = plugin.board();
  b.add_fault({{"op", "oc_mailbox.reject"}, {"address", "0x14"}});
  plugin.trace().clear();
  uint32_t list[] = {0, 1099, kEnd};
  EXPECT_EQ(plugin.set_list(kCore, list, sizeof list).status, ITEM_STATUS_OK);
  EXPECT_TRUE(b.find<vboard::Processor>()->mailbox().state().fivr_bit2);
  EXPECT_TRUE(b.find<vboard::Processor>()->mailbox().state().fivr_bit3);
  const std::vector<std::string> commands = cpu_test::MailboxCommands(b);
  EXPECT_EQ(std::count_if(commands.begin(), commands.end(),
                          [](const std::string& t) { return t.rfind("command 0x15", 0) == 0; }),
            0);
  EXPECT_EQ(cpu_test::Domain(b, 0).offset_mv, 100);
  EXPECT_TRUE(Logged(plugin, "GetFivrConfig error!!! error code:0x1 "));
  EXPECT_TRUE(Logged(plugin, "C_GROUP3_CPU_INTERNAL_VOLTAGE::SetInternalVoltage FIVR not read (0x0, code 0x1), not written"));
}

// The offset field's most negative value, 0x400, is -1000 mV: a set of it reads back as set.
TEST(InternalVoltage, MostNegativeOffsetReadsBackAsSet) {
  PluginHarness plugin;
  uint32_t list[] = {0, uint32_t(-1), kEnd};  // offset -1000 mV
  ASSERT_EQ(plugin.set_list(kCore, list, sizeof list).status, ITEM_STATUS_OK);
  EXPECT_EQ(plugin.board().find<vboard::Processor>()->mailbox().state().domains.at(0).offset, -1024);
  EXPECT_EQ(List(plugin, kCore).at(1), uint32_t(-1));
  plugin.board().find<vboard::Processor>()->mailbox().state().domains.at(4).offset = -1024;
  EXPECT_EQ(int32_t(List(plugin, kSystemAgent).at(1)), -1000);
}

// Read-backs that disagree in both halves make the read fail; nothing is taken from them.
TEST(InternalVoltage, DisagreeingReadBacksFailTheRead) {
  PluginHarness plugin(json{{"faults", {{{"op", "oc_mailbox.disagree"}, {"address", "0x10"}}}}});
  std::vector<uint32_t> words(22, 0xCCCCCCCC);
  EXPECT_EQ(plugin.get(kCore, words.data(), 88).status, ITEM_STATUS_FAILED);
  EXPECT_EQ(words, std::vector<uint32_t>(22, 0xCCCCCCCC));
}

// A mailbox that never gets idle: 0 with the error line, and no request ever written.
TEST(InternalVoltage, BusyMailboxFailsWithoutWritingARequest) {
  PluginHarness plugin;
  plugin.board().faults().add(vboard::Faults::parse({{"op", "oc_mailbox.busy"}}));
  plugin.trace().clear();
  const uint64_t start = plugin.board().clock().now();
  EXPECT_EQ(plugin.get(kCore, std::vector<uint32_t>(22).data(), 88).status, ITEM_STATUS_FAILED);
  EXPECT_TRUE(Logged(plugin, "C_GROUP3_CPU_INTERNAL_VOLTAGE::GetInternalVoltage error!!! error code:0x0 "));
  EXPECT_TRUE(plugin.trace().of("HWAX_WriteMSR").empty());
  EXPECT_EQ(plugin.trace().of("HWAX_ReadMSR").size(), 1000u);
  EXPECT_GE(plugin.board().clock().now() - start, 1000u) << "a thousand polls of at least 1 ms each";
}

}  // namespace
