// Setup-variable items through the host's callbacks, on a fresh fixture plug-in per test
// (fixture_catalogue.cpp): masking, the cache, saving, the named classes' variables and the
// silent base-clock item.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/vboard/devices/acpi_tables.h"
#include "platform/vboard/devices/variable_store.h"
#include "platform/vboard/profile.h"
#include "plugin_harness.h"
#include "tests/support/setup_guid.h"

namespace {

using nlohmann::json;
using testsupport::PluginHarness;

// Drives the fixture's items through PluginHarness while changing the variables behind them
// directly in the board's store. Counts of traced mailbox exchanges and memory mappings then tell
// an answer from the cache from one read through the firmware. GoogleTest builds a new fixture
// object per test, so one test's cached values do not reach the next. Within a test the order
// matters: poke before the first get, and clear the trace before counting what follows.
const std::string kFixture = SETUP_ITEMS_FIXTURE_PATH;
using boardkit_test::kSetupGuid;

class SetupItems : public ::testing::Test {
 protected:
  // The default argument lets TEST_F construct the class directly, while a derived fixture can
  // pass a profile patch that must be in place before the plug-in loads.
  explicit SetupItems(json patch = json::object()) : plugin_(patch, kFixture) {}

  vboard::VariableStoreApi& store() { return *plugin_.board().find<vboard::VariableStoreApi>(); }
  // Returns a copy, so a snapshot taken before a call can be compared with the contents after it.
  std::vector<uint8_t> data(const char* name, const vboard::Guid& guid = kSetupGuid) {
    return store().get(name, guid)->data;
  }
  // Rewrites part of an existing variable and stores it whole. The variable must exist and offset
  // plus length must fit in its data, since nothing is grown here. Items are not told, so a cached
  // value stays as it was.
  void poke(const char* name, size_t offset, std::vector<uint8_t> bytes, const vboard::Guid& guid = kSetupGuid) {
    vboard::Variable v = *store().get(name, guid);
    std::copy(bytes.begin(), bytes.end(), v.data.begin() + ptrdiff_t(offset));
    store().set(v);
  }
  size_t exchanges() { return plugin_.trace().of("variable_mailbox").size(); }
  // Zero mappings is a stronger result than zero exchanges: the item did not even map the mailbox.
  size_t mappings() { return plugin_.trace().of("MapPhysToLin").size(); }

  PluginHarness plugin_;
};

// Plants a fault that makes the mailbox answer 0x600A0, a value wider than a byte or word field
// can hold.
class LyingFirmware : public SetupItems {
 protected:
  LyingFirmware()
      : SetupItems({{"faults", json::array({{{"op", "variable_mailbox.answer"}, {"params", {{"value", "0x600A0"}}}}})}}) {}
};

TEST_F(LyingFirmware, AnswerIsMaskedToTheFieldSize) {
  // 0x600A0 & 0xFF is 0xA0, and & 0xFFFF is 0x00A0, so byte and word agree here; the dword keeps
  // all of it.
  const std::pair<uint32_t, uint32_t> cases[] = {{0x7E080001, 0xA0}, {0x7E080002, 0xA0}, {0x7E080004, 0x600A0}};
  for (const auto& [id, expected] : cases) {
    const ITEM_STATUS s = plugin_.get(id);
    EXPECT_EQ(s.status, ITEM_STATUS_OK) << testsupport::HexId(id);
    EXPECT_EQ(s.value, expected) << testsupport::HexId(id);
  }
}

TEST_F(SetupItems, FirstGetReadsTheFieldLaterOnesAnswerFromTheCache) {
  // The bytes are little-endian: four of them give 0x56781234, the first two 0x1234.
  poke("Setup", 0x100, {0x34, 0x12, 0x78, 0x56});
  EXPECT_EQ(plugin_.get(0x7E080004).value, 0x56781234u);
  EXPECT_EQ(plugin_.get(0x7E080002).value, 0x1234u);
  // Zeroes the field behind the item's back, so a second read would show up as 0.
  poke("Setup", 0x100, {0, 0, 0, 0});
  plugin_.trace().clear();
  EXPECT_EQ(plugin_.get(0x7E080004).value, 0x56781234u) << "the cache is never invalidated";
  EXPECT_EQ(exchanges(), 0u);
}

TEST_F(SetupItems, DefaultValueAnswers0x21) {
  // Both bytes hold 7. The item at 0x101 has default_value 7 and gets the extra flag; the one at
  // 0x100 has no such default and answers plain OK.
  poke("Setup", 0x100, {7, 7});
  EXPECT_EQ(plugin_.get(0x7E080005).status, ITEM_STATUS_OK | ITEM_STATUS_DEFAULT);
  EXPECT_EQ(plugin_.get(0x7E080001).status, ITEM_STATUS_OK);
}

// A dword of 0xFFFFFFFF is not served from the cache, so two gets cost two exchanges.
TEST_F(SetupItems, FieldOfAllOnesIsReadAgainEveryTime) {
  poke("Setup", 0x100, {0xFF, 0xFF, 0xFF, 0xFF});
  EXPECT_EQ(plugin_.get(0x7E080004).value, 0xFFFFFFFFu);
  EXPECT_EQ(plugin_.get(0x7E080004).value, 0xFFFFFFFFu);
  EXPECT_EQ(exchanges(), 2u);
}

TEST_F(SetupItems, SaveWritesTheFieldAndFillsTheCache) {
  // Saved as a word, 3 is the bytes 03 00, which the two checks on the store look for.
  const ITEM_STATUS set = plugin_.set(0x7E080002, 3, ITEM_OP_SAVE);
  EXPECT_EQ(set.status, ITEM_STATUS_OK);
  EXPECT_EQ(data("Setup")[0x100], 3);
  EXPECT_EQ(data("Setup")[0x101], 0);
  plugin_.trace().clear();
  EXPECT_EQ(plugin_.get(0x7E080002).value, 3u);
  EXPECT_EQ(exchanges(), 0u);
  EXPECT_EQ(mappings(), 0u);
}

TEST_F(SetupItems, SetWithoutSaveSendsNothing) {
  poke("Setup", 0x100, {9});
  for (uint32_t op : {0u, ITEM_OP_APPLY}) {
    EXPECT_EQ(plugin_.set(0x7E080001, 5, op).status, ITEM_STATUS_OK);
  }
  // Checked before the get below, because that get has to read the field and would add mappings of
  // its own. Its answer of 9 rather than 5 shows that the unsaved value was not cached.
  EXPECT_EQ(mappings(), 0u);
  EXPECT_EQ(data("Setup")[0x100], 9);
  EXPECT_EQ(plugin_.get(0x7E080001).value, 9u) << "the cache was left empty";
}

// A save whose request never reached the firmware answers 0 and leaves the cache as it was:
// the mailbox's mapping failing (here), or a DSDT that names no mailbox at all (below).
TEST_F(SetupItems, ASaveThatNeverReachedTheFirmwareAnswersFailed) {
  poke("Setup", 0x100, {9});
  // Fills the cache while the mailbox can still be mapped; the last get needs this value, since
  // the fault below stays in place.
  EXPECT_EQ(plugin_.get(0x7E080001).value, 9u);
  // The DSDT's RAMB integer gives the mailbox address, which ties the fault to that one mapping.
  const std::string mailbox = vboard::HexText(*plugin_.board().find<vboard::AcpiTablesApi>()->dsdt_integer("RAMB"));
  plugin_.board().add_fault({{"op", "MapPhysToLin"}, {"address", mailbox}});
  EXPECT_EQ(plugin_.set(0x7E080001, 5, ITEM_OP_SAVE).status, ITEM_STATUS_FAILED);
  EXPECT_EQ(data("Setup")[0x100], 9);
  EXPECT_EQ(plugin_.get(0x7E080001).value, 9u) << "the cache keeps the value that is stored";
  const auto& lines = plugin_.debug_lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "C_SETUP_VARIABLE_ITEM::WriteValue field 0x100 not stored: the mailbox request did not reach "
                      "the firmware"),
            lines.end());
}

TEST(SetupItemSave, WithoutAMailboxInTheDsdtAnswersFailed) {
  PluginHarness plugin(json{{"acpi", {{"dsdt", {{"names", json::array()}}}}}}, kFixture);
  plugin.trace().clear();
  EXPECT_EQ(plugin.set(0x7E080001, 5, ITEM_OP_SAVE).status, ITEM_STATUS_FAILED);
  EXPECT_TRUE(plugin.trace().of("variable_mailbox").empty());
}

// The offset must equal the one in the item's fixture catalogue row: the test pokes at this
// offset, but the item reads at its own.
struct Binding {
  uint32_t id;
  const char* variable;
  const char* guid;
  size_t offset;
};

TEST_F(SetupItems, EachNamedClassReadsItsOwnVariable) {
  const Binding bindings[] = {
      {0x7E080010, "VelkVFanSetupData", "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9", 0x18},
      {0x7E080011, "CpuSetup", "B08F97FF-E6E8-4193-A997-5E9E9B0ADB32", 0x4C},
      {0x7E080012, "PchSetup", "4570B7F1-ADE8-4943-8DC3-406472842384", 0x518},
      {0x7E080013, "SaSetup", "72C5E28C-7783-43A1-8767-FAD73FCCAFA4", 0x37B},
      {0x7E080014, "VARSTORE_OCMR_SETTINGS_NAME", "A3A3B874-7636-4182-BA1E-F52C584494E3", 0x4C0},
      {0x7E080015, "VARSTORE_OCMR_SETTINGS_AP_DATA_NAME", "A3A3B874-7636-4182-BA1E-F52C584494E3", 0x0B},
  };
  uint8_t marker = 0x40;
  for (const Binding& b : bindings) {
    // The markers run from 0x41 to 0x46, all different, so an item reading another's variable
    // returns the wrong one. The two OCMR variables share a GUID and differ by name alone.
    poke(b.variable, b.offset, {++marker}, vboard::parse_guid(b.guid));
    EXPECT_EQ(plugin_.get(b.id).value, marker) << b.variable;
    // The newest event belongs to the get just made, which is the item's first and so has to go to
    // the firmware.
    const vboard::TraceEvent last = plugin_.trace().of("variable_mailbox").back();
    EXPECT_EQ(last.args["name"], b.variable);
    EXPECT_EQ(last.args["guid"], b.guid);
    EXPECT_EQ(last.result, "ok");
  }
}

TEST_F(SetupItems, BaseClockItemAnswersOkAndTouchesNothing) {
  EXPECT_EQ(plugin_.debug_lines().size() > 0, true);
  bool logged = false;
  for (const std::string& line : plugin_.debug_lines()) logged = logged || line == "C_OCMR_ITEM_BCLK::C_OCMR_ITEM_BCLK";
  EXPECT_TRUE(logged) << "the constructor's line, without a line break";
  // Snapshot of the variable the item is bound to; the comparison at the end shows that save and
  // apply together changed none of it.
  const std::vector<uint8_t> before = data("VARSTORE_OCMR_SETTINGS_NAME", vboard::parse_guid("A3A3B874-7636-4182-BA1E-F52C584494E3"));
  plugin_.trace().clear();
  const ITEM_STATUS get = plugin_.get(0x7E010011);
  EXPECT_EQ(get.status, ITEM_STATUS_OK);
  EXPECT_EQ(get.value, 0u) << "value stays as the host passed it";
  const ITEM_STATUS set = plugin_.set(0x7E010011, 12345, ITEM_OP_SAVE | ITEM_OP_APPLY);
  EXPECT_EQ(set.status, ITEM_STATUS_OK);
  EXPECT_EQ(set.value, 12345u);
  EXPECT_EQ(mappings(), 0u);
  EXPECT_EQ(data("VARSTORE_OCMR_SETTINGS_NAME", vboard::parse_guid("A3A3B874-7636-4182-BA1E-F52C584494E3")), before);
}

}  // namespace
