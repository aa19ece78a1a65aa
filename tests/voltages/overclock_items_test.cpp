// Groups 0x09 and 0x0E through the host's callbacks: the ratio-mode and overclocking-mode
// fields, and the load-line levels on the regulator under the ACPI global lock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/vboard/profile_source.h"
#include "plugin_harness.h"
#include "platform/vboard/devices/acpi_tables.h"
#include "platform/vboard/devices/variable_store.h"
#include "platform/vboard/devices/voltage_regulator.h"
#include "platform/vboard/profile.h"

namespace {

using nlohmann::json;
using testsupport::PluginHarness;
using vboard::VoltageRegulator;

// These tests build a simulated board from a JSON profile patch, drive the plug-in's items through
// get and set, and check the answers against the stored variable bytes, the regulator registers
// and the trace. One helper builds patches for the settings variable and another for the load-line
// registers; the two can be chained. Each case has its own harness, so nothing carries over
// between them. Where accesses are counted, the trace is cleared after construction, so that only
// the calls under test are seen.
constexpr uint32_t kRatioMode = 0x09060001, kOcMode = 0x09080000;
constexpr uint32_t kCoreLlc = 0x0E080020, kGraphicsLlc = 0x0E08002A;
constexpr const char* kSettings = "VARSTORE_OCMR_SETTINGS_NAME";

const vboard::Guid& OcmrGuid() {
  static const vboard::Guid guid = vboard::parse_guid("A3A3B874-7636-4182-BA1E-F52C584494E3");
  return guid;
}

// The built-in board with settings bytes patched in.
json Settings(std::initializer_list<std::pair<uint32_t, const char*>> bytes, json patch = json::object()) {
  // Starts from the full default list because the patch's "variables" entry is assigned whole; the
  // other default variables would otherwise be absent from it.
  json vars = vboard::DefaultProfile()["variables"];
  for (json& v : vars)
    if (v["name"] == kSettings)
      for (auto [offset, hex] : bytes) v["bytes"].push_back({{"offset", vboard::HexText(offset)}, {"hex", hex}});
  // Replaces any "variables" the caller's patch already had; its other keys stay.
  patch["variables"] = vars;
  return patch;
}

// The variable must exist, since the lookup result is dereferenced unchecked; an offset past its
// data throws from at().
uint8_t Field(vboard::Board& b, uint32_t offset) {
  return b.find<vboard::VariableStoreApi>()->get(kSettings, OcmrGuid())->data.at(offset);
}

TEST(RatioModeItem, AnswersTwoAndSavesAnythingButFF) {
  PluginHarness plugin(Settings({{0x34, "01"}}));
  // The stored byte is 1 and later 3, yet both reads give 2: the answer does not follow the field.
  EXPECT_EQ(plugin.get(kRatioMode).value, 2u);
  EXPECT_EQ(plugin.get(kRatioMode).status, ITEM_STATUS_OK);
  plugin.trace().clear();
  // 0xFF is accepted with status OK but causes no mailbox traffic, so the status alone does not
  // show that a save took place.
  EXPECT_EQ(plugin.set(kRatioMode, 0xFF, ITEM_OP_SAVE).status, ITEM_STATUS_OK);
  EXPECT_TRUE(plugin.trace().of("variable_mailbox").empty());
  plugin.set(kRatioMode, 3, ITEM_OP_SAVE);
  EXPECT_EQ(Field(plugin.board(), 0x34), 3);
  EXPECT_EQ(plugin.get(kRatioMode).value, 2u);
}

TEST(RatioModeItem, HiddenWithoutProgrammableRatioLimits) {
  PluginHarness plugin(json{{"processor", {{"ratio_limits_programmable", false}}}});
  EXPECT_FALSE(plugin.find(kRatioMode).has_value());
  EXPECT_TRUE(plugin.find(kOcMode).has_value());
}

TEST(OcModeItem, AProfileFieldMakesItManual) {
  struct Case {
    const char* mode;
    const char* profile;
    uint32_t value;
  } cases[] = {{"00", "01", 1}, {"03", "00", 3}, {"05", "07", 1}, {"00", "00", 0}};
  // A nonzero byte at 0x15E gives 1 whatever the mode byte holds (mode 5 with profile 7 reads 1);
  // with a zero there, the mode byte at 0x0 is returned, as 3 is.
  for (const Case& c : cases) {
    PluginHarness plugin(Settings({{0x0, c.mode}, {0x15E, c.profile}}));
    const ITEM_STATUS got = plugin.get(kOcMode);
    EXPECT_EQ(got.status, ITEM_STATUS_OK);
    EXPECT_EQ(got.value, c.value) << c.mode << " " << c.profile;
  }
}

// Sets only the "voltage_regulator" key, so a patch from Settings can be passed in and keeps its
// variables.
json LoadLine(const char* core, const char* graphics, json patch = json::object()) {
  patch["voltage_regulator"] = {{"core", {{"load_line", core}}}, {"graphics", {{"load_line", graphics}}}};
  return patch;
}

// The load-line accesses as the regulator saw them: "read 0x22" / "write 0x22 0xA1", each
// with whether the firmware's lock was held by someone at the time.
std::vector<std::string> LoadLineAccesses(vboard::Board& b, bool* all_locked) {
  // With no regulator events all_locked stays true, so callers also compare the returned list,
  // which proves that accesses took place.
  std::vector<std::string> out;
  *all_locked = true;
  for (const vboard::TraceEvent& e : b.trace().of("voltage_regulator")) {
    std::string text = e.args["access"].get<std::string>() + " " + e.args["register"].get<std::string>();
    if (e.args["access"] == "write") text += " " + e.args["value"].get<std::string>();
    out.push_back(text);
    *all_locked = *all_locked && e.args["lock_owned"].get<bool>();
  }
  return out;
}

TEST(LoadLineItem, ReadsTheLevelCodeUnderTheLock) {
  PluginHarness plugin(LoadLine("0xA4", "0x07"));
  plugin.trace().clear();
  // 0xA4 has 4 in bits 2:0 and 0x07 has 7. In the cases here the item value is 7 minus the code: 4
  // gives 3, 7 gives 0, and 1 gives 6.
  EXPECT_EQ(plugin.get(kCoreLlc).value, 3u);  // code 4: "Level 4"
  EXPECT_EQ(plugin.get(kGraphicsLlc).value, 0u);
  bool locked = false;
  EXPECT_EQ(LoadLineAccesses(plugin.board(), &locked), (std::vector<std::string>{"read 0x22", "read 0x42"}));
  EXPECT_TRUE(locked);
}

// Level 6 is code 1 in bits 2:0; bits 7:3 stay, and the read and the write share one hold.
TEST(LoadLineItem, SetWritesTheCodeAndKeepsTheUpperBitsInOneHold) {
  PluginHarness plugin(LoadLine("0xA4", "0x07"));
  plugin.trace().clear();
  EXPECT_EQ(plugin.set(kCoreLlc, 6, 0).status, ITEM_STATUS_OK);
  bool locked = false;
  // 0xA4 with bits 2:0 cleared is 0xA0, and code 1 makes it 0xA1.
  EXPECT_EQ(LoadLineAccesses(plugin.board(), &locked), (std::vector<std::string>{"read 0x22", "write 0x22 0xA1"}));
  EXPECT_TRUE(locked);
  // One hold: the FACS is mapped once, from taking the lock to giving it back.
  const std::string facs = vboard::HexText(plugin.board().find<vboard::AcpiTablesApi>()->table_address("facs"));
  size_t facs_maps = 0;
  for (const vboard::TraceEvent& e : plugin.trace().of("MapPhysToLin")) facs_maps += e.args["address"] == facs;
  // Releasing the lock between the read and the write would map the FACS again and raise this
  // count. It is taken before the get below, which needs a hold of its own.
  EXPECT_EQ(facs_maps, 1u);
  EXPECT_EQ(plugin.board().find<vboard::VoltageRegulator>()->reg(VoltageRegulator::kCore, VoltageRegulator::kLoadLine), 0xA1);
  EXPECT_EQ(plugin.get(kCoreLlc).value, 6u);
}

// The read of the register failed: nothing to keep bits 7:3 from, so nothing is written. The
// write failed: the regulator kept its level. Both answer 0.
TEST(LoadLineItem, AFailedReadOrWriteAnswersFailed) {
  // The set call makes two transactions to 0x21: nth 1 fails the register read, nth 2 the write
  // that follows it.
  for (uint32_t nth : {1u, 2u}) {
    PluginHarness plugin(LoadLine("0xA4", "0x07"));
    plugin.board().add_fault({{"op", "smbus.failed"}, {"address", "0x21"}, {"nth", nth}, {"count", 1}});
    plugin.trace().clear();
    EXPECT_EQ(plugin.set(kCoreLlc, 6, 0).status, ITEM_STATUS_FAILED) << nth;
    EXPECT_EQ(plugin.board().find<vboard::VoltageRegulator>()->reg(VoltageRegulator::kCore, VoltageRegulator::kLoadLine),
              0xA4)
        << nth;
    // Counts texts that begin with "SMBus write". A write that fails is still traced, so the
    // expected count is 0 for the failed read and 1 for the failed write.
    size_t writes = 0;
    for (const vboard::TraceEvent& e : plugin.trace().of("smbus_controller"))
      writes += e.args["text"].get<std::string>().rfind("SMBus write", 0) == 0;
    EXPECT_EQ(writes, nth - 1) << "a failed read sends no write";
  }
}

TEST(LoadLineItem, CodeZeroShowsTheLevelCachedAtConstruction) {
  // Both registers hold 0 in bits 2:0 (0xF8 has only the upper bits set), so the answers come from
  // the settings bytes, 0x4B3 for core and 0x4C0 for graphics. Field 5 becomes 4, while field 0 is
  // not decremented below zero.
  PluginHarness plugin(LoadLine("0xF8", "0x00", Settings({{0x4B3, "05"}, {0x4C0, "00"}})));
  EXPECT_EQ(plugin.get(kCoreLlc).value, 4u);      // field 5, counted from 1
  EXPECT_EQ(plugin.get(kGraphicsLlc).value, 0u);  // field 0 stays 0
}

TEST(LoadLineItem, LevelSevenIsRefusedUntouched) {
  PluginHarness plugin(LoadLine("0xA4", "0x07"));
  plugin.trace().clear();
  // Values up to 6 map to codes 7 to 1; by the same rule 7 would need code 0, which is the code
  // that reads back as the cached level. The refusal comes before any lock or bus access.
  EXPECT_EQ(plugin.set(kCoreLlc, 7, ITEM_OP_APPLY).status, ITEM_STATUS_FAILED);
  EXPECT_TRUE(plugin.trace().of("smbus_controller").empty());
  EXPECT_TRUE(plugin.trace().of("MapPhysToLin").empty()) << "not even the lock is taken";
}

TEST(LoadLineItem, WithoutTheLockNothingIsAnswered) {
  PluginHarness plugin(LoadLine("0xA4", "0x07", {{"global_lock", {{"firmware_hold", "forever"}}}}));
  plugin.trace().clear();
  // A lock that cannot be had gives INVALID, unlike the FAILED of a bus error or a refused value,
  // so the two causes stay distinct to the host.
  EXPECT_EQ(plugin.get(kCoreLlc).status, ITEM_STATUS_INVALID);
  EXPECT_EQ(plugin.set(kCoreLlc, 2, 0).status, ITEM_STATUS_INVALID);
  EXPECT_TRUE(plugin.trace().of("smbus_controller").empty());
  EXPECT_EQ(plugin.board().find<vboard::VoltageRegulator>()->reg(VoltageRegulator::kCore, VoltageRegulator::kLoadLine), 0xA4);
  // The set ran last, so its message is the final line.
  EXPECT_EQ(plugin.debug_lines().back(), "item 0E080020 SetItem function return invalid status\r\n");
}

TEST(LoadLineItem, GraphicsItemNeedsEnabledIntegratedGraphics) {
  PluginHarness plugin(json{{"host_bridge", {{"igd_enabled", false}}}});
  EXPECT_TRUE(plugin.find(kCoreLlc).has_value());
  EXPECT_FALSE(plugin.find(kGraphicsLlc).has_value());
  size_t lines = 0;
  // The comparison is exact, trailing blank included, and covers all lines since the harness was
  // built.
  for (const std::string& line : plugin.debug_lines()) lines += line == "IGD_OR_OGD = 0 ";
  EXPECT_EQ(lines, 2u);
}

}  // namespace
