// Group 0x10 on the shipped plug-in: its registration, "Enter Bios Setting" and the two
// "Setup" options, and what one GetItem of a setup item does on the board.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "platform/vboard/devices/variable_store.h"
#include "platform/vboard/profile.h"
#include "platform/vboard/profile_source.h"
#include "plugin_harness.h"
#include "tests/support/setup_guid.h"

namespace {

using nlohmann::json;
using testsupport::PluginHarness;

using boardkit_test::kSetupGuid;
// Checks the group inside the test process: each PluginHarness loads the plug-in on a new board,
// and calls go through the callbacks a host would use. Results are judged from two sides, the
// bytes left in the board's variable store and the trace of what the board was asked to do. Tests
// that count exchanges or mappings clear the trace just before the call under test, because
// loading the plug-in may leave events of its own.
const vboard::Guid kGlobalGuid = vboard::parse_guid("8BE4DF61-93CA-11D2-AA0D-00E098032B8C");

// The top byte of an id is its group, here 0x10, which the order check below relies on.
constexpr uint32_t kEnterSetup = 0x10070002, kFastBoot = 0x10080003, kAfterG3 = 0x10080004;

// Builds a profile patch with the full variable list and only the OsIndications data changed. A
// JSON merge patch replaces an array as a whole, so a list with that one entry would remove
// "Setup" and the others from the board.
json OsIndications(const char* hex) {
  json vars = vboard::DefaultProfile()["variables"];
  for (json& v : vars)
    if (v["name"] == "OsIndications") v["data"] = hex;
  return {{"variables", vars}};
}

// Returns a copy of the stored bytes, so a snapshot taken before a call does not change with the
// store. The variable must exist on the board, since the lookup result is used directly.
std::vector<uint8_t> Data(PluginHarness& p, const char* name, const vboard::Guid& guid) {
  return p.board().find<vboard::VariableStoreApi>()->get(name, guid)->data;
}

TEST(BootGroup, RegistersItsFourItemsAfterTheGroupsBeforeIt) {
  PluginHarness plugin;
  const std::vector<uint32_t> ids = plugin.ids();
  ASSERT_GE(ids.size(), 10u);
  EXPECT_EQ(ids[5], 0x0006000Cu) << "group 0x00 comes first";
  const std::optional<uint32_t> first = plugin.find(0x100600A0);
  ASSERT_TRUE(first.has_value());
  // Guards the four-element slice below against running past the end of the list.
  ASSERT_GE(ids.size(), *first + 4);
  EXPECT_EQ(std::vector<uint32_t>(ids.begin() + *first, ids.begin() + *first + 4),
            (std::vector<uint32_t>{0x100600A0, kEnterSetup, kFastBoot, kAfterG3}));
  // From this group on, no lower group may follow: 0x110600A0 >> 24 is 0x11 and passes, while
  // 0x0B0600A0 would give 0x0B and fail.
  for (uint32_t i = *first; i < ids.size(); ++i) EXPECT_GE(ids[i] >> 24, 0x10u) << "groups before 0x10 come first";

  const ITEM_INFO group = plugin.describe(0x100600A0);
  EXPECT_EQ(group.name, nullptr);
  EXPECT_EQ(group.flags, 0x40000000u);
  const ITEM_INFO enter = plugin.describe(kEnterSetup);
  EXPECT_STREQ(enter.name, "Enter Bios Setting");
  EXPECT_EQ(enter.flags, 0u);
  EXPECT_EQ(enter.step, 1u);
  EXPECT_EQ(enter.count, 2u);
  EXPECT_EQ(enter.option_texts, nullptr);
  const ITEM_INFO fast = plugin.describe(kFastBoot);
  ASSERT_EQ(fast.count, 2u);
  EXPECT_STREQ(fast.option_texts[0], "Disabled");
  EXPECT_STREQ(fast.option_texts[1], "Auto");
  const ITEM_INFO g3 = plugin.describe(kAfterG3);
  EXPECT_STREQ(g3.name, "Boot mode afer G3");
  ASSERT_EQ(g3.count, 2u);
  EXPECT_STREQ(g3.option_texts[0], "Normal Boot");
  EXPECT_STREQ(g3.option_texts[1], "Fast Boot");
  EXPECT_EQ(plugin.get(0x100600A0).status, ITEM_STATUS_OK);
}

struct EnterCase {
  const char* name;
  const char* before;  // OsIndications data
  // This is the first byte of `before` with bit 0 added, for example 0x40 | 0x01 = 0x41.
  uint8_t sent;        // the byte the SET carries
};

class EnterSetup : public ::testing::TestWithParam<EnterCase> {};

TEST_P(EnterSetup, SetsBit0OfTheFirstByteAndKeepsTheRest) {
  PluginHarness plugin(OsIndications(GetParam().before));
  // The expected bytes are taken from the store before the set and only byte 0 is replaced, so the
  // comparison at the end also covers bytes 1 to 7, such as the 0x80 at the end of the first case.
  std::vector<uint8_t> expected = Data(plugin, "OsIndications", kGlobalGuid);
  expected[0] = GetParam().sent;
  plugin.trace().clear();
  // Value 0 and operation 0 are enough: the bit is set whatever the value, and without the save
  // flag.
  const ITEM_STATUS s = plugin.set(kEnterSetup, 0, 0);
  EXPECT_EQ(s.status, ITEM_STATUS_OK);
  const auto exchanges = plugin.trace().of("variable_mailbox");
  // The item has to fetch the current byte before it can send it back with bit 0 merged in, hence
  // two exchanges in this order. The second covers one byte at offset 0, so the other seven are
  // not part of the write.
  ASSERT_EQ(exchanges.size(), 2u);
  EXPECT_EQ(exchanges[0].args["command"], "0x80000006");
  EXPECT_EQ(exchanges[1].args["command"], "0x80000007");
  EXPECT_EQ(exchanges[1].args["offset"], "0x0");
  EXPECT_EQ(exchanges[1].args["size"], 1);
  EXPECT_EQ(exchanges[1].args["value"], vboard::HexText(GetParam().sent));
  EXPECT_EQ(Data(plugin, "OsIndications", kGlobalGuid), expected);
}

// In the second case bit 0 is set already, and the write is still expected with an unchanged 0x41.
INSTANTIATE_TEST_SUITE_P(OsIndications, EnterSetup,
                         ::testing::Values(EnterCase{"bit_clear", "40 00 00 00 00 00 00 80", 0x41},
                                           EnterCase{"bit_already_set", "41 12 00 00 00 00 00 00", 0x41},
                                           EnterCase{"all_clear", "00 00 00 00 00 00 00 00", 0x01}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EnterSetup, WithoutMailboxWritesNothingAndAnswersFailed) {
  // The patch empties the list of DSDT names, which leaves the plug-in without a mailbox. The
  // store itself still exists, so its bytes can be compared.
  PluginHarness plugin(json{{"acpi", {{"dsdt", {{"names", json::array()}}}}}});
  const std::vector<uint8_t> before = Data(plugin, "OsIndications", kGlobalGuid);
  EXPECT_EQ(plugin.set(kEnterSetup, 1, ITEM_OP_SAVE).status, ITEM_STATUS_FAILED);
  EXPECT_EQ(Data(plugin, "OsIndications", kGlobalGuid), before);
}

TEST(EnterSetup, GetIsUnsupportedAndSendsNothing) {
  PluginHarness plugin;
  plugin.trace().clear();
  EXPECT_EQ(plugin.get(kEnterSetup).status, ITEM_STATUS_UNSUPPORTED);
  // Counting mappings is stricter than counting exchanges: a request must be written into mapped
  // memory, so no mapping means that none was even prepared.
  EXPECT_EQ(plugin.trace().of("MapPhysToLin").size(), 0u);
}

TEST(SetupOptions, AfterG3ReadsSetupOffset0xD11OnceThenFromTheCache) {
  PluginHarness plugin;
  // This is a copy, so the changed byte reaches the board only through the set below. That has to
  // happen before the first get, which fills the cache.
  vboard::Variable setup = *plugin.board().find<vboard::VariableStoreApi>()->get("Setup", kSetupGuid);
  setup.data[0xD11] = 1;
  plugin.board().find<vboard::VariableStoreApi>()->set(setup);
  plugin.trace().clear();
  for (int i = 0; i < 3; ++i) {
    const ITEM_STATUS s = plugin.get(kAfterG3);
    EXPECT_EQ(s.status, ITEM_STATUS_OK);
    EXPECT_EQ(s.value, 1u);
  }
  const auto exchanges = plugin.trace().of("variable_mailbox");
  ASSERT_EQ(exchanges.size(), 1u);
  EXPECT_EQ(exchanges[0].args["name"], "Setup");
  EXPECT_EQ(exchanges[0].args["offset"], "0xD11");
}

TEST(SetupOptions, FastBootSaveReachesTheStore) {
  PluginHarness plugin;
  // This first get may leave the old value 0 in the cache, so the last check also shows that a
  // save is not hidden by a stale entry.
  EXPECT_EQ(plugin.get(kFastBoot).status, ITEM_STATUS_OK | ITEM_STATUS_DEFAULT);
  EXPECT_EQ(plugin.set(kFastBoot, 1, ITEM_OP_SAVE).status, ITEM_STATUS_OK);
  EXPECT_EQ(Data(plugin, "Setup", kSetupGuid)[2], 1);
  EXPECT_EQ(plugin.get(kFastBoot).value, 1u);
}

// What a first GetItem of a setup item does on the board, mailbox part: the request written
// to the mailbox, one byte 0x90 to the SMI command port, the request read back; every
// mapping released.
TEST(SetupOptions, OneGetItemIsOneMailboxExchange) {
  PluginHarness plugin;
  plugin.trace().clear();
  // Only the OK bit is tested, because the default bit is set as well on a fresh board.
  ASSERT_EQ(plugin.get(kFastBoot).status & ITEM_STATUS_OK, ITEM_STATUS_OK);

  std::vector<std::string> mailbox_steps;
  std::map<std::string, std::string> mapped;  // handle -> address
  for (const vboard::TraceEvent& e : plugin.trace().events()) {
    if (e.op == "MapPhysToLin") {
      mapped[e.result.get<std::string>()] = e.args["address"];
      if (e.args["address"] == "0x7FE00000") mailbox_steps.push_back("map mailbox " + e.args["length"].dump());
    } else if (e.op == "UnmapPhysicalMemory") {
      const std::string handle = e.args["handle"];
      ASSERT_TRUE(mapped.count(handle)) << "unmapped a handle never mapped: " << handle;
      if (mapped[handle] == "0x7FE00000") mailbox_steps.push_back("unmap mailbox");
      // Erasing the handle makes a second unmap of it fail the check above, and lets a reused
      // handle stand for a new address. What remains after the loop was never released.
      mapped.erase(handle);
    } else if (e.op == "SetPortVal") {
      // Writes to all ports are recorded, so a stray one would break the exact comparison below.
      mailbox_steps.push_back("port " + e.args["port"].get<std::string>() + " " + e.args["value"].get<std::string>());
    }
  }
  // The mailbox is unmapped before the port write and mapped again afterwards to fetch the answer.
  // 65536 is the mapping length in bytes, 0x10000.
  EXPECT_EQ(mailbox_steps, (std::vector<std::string>{"map mailbox 65536", "unmap mailbox", "port 0xB2 0x90",
                                                      "map mailbox 65536", "unmap mailbox"}));
  EXPECT_TRUE(mapped.empty());
  EXPECT_EQ(plugin.board().memory().open_mappings().size(), 0u);
  EXPECT_EQ(plugin.board().memory().unmap_errors(), 0u);
  EXPECT_EQ(plugin.trace().of("variable_mailbox").size(), 1u) << "one request reached the firmware";
}

}  // namespace
