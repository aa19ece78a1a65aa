// The plug-in on a board whose firmware access fails, through the host's callbacks: what the
// item answers, what it caches, and what the firmware's store holds afterwards.
//
// A row is a board (profile patch), calls made first on the healthy board, the fault rule
// added then, the call made under it with its answer, the store right after it, and a
// second call once the rule is gone: answered from the cache or by asking the firmware again.
#include <gtest/gtest.h>

#include "platform/vboard/devices/acpi_tables.h"
#include "platform/vboard/devices/variable_store.h"
#include "platform/vboard/profile.h"
#include "platform/vboard/profile_source.h"
#include "plugin_harness.h"
#include "tests/support/setup_guid.h"

namespace plugin_faults {
namespace {

using nlohmann::json;
using testsupport::PluginHarness;

constexpr uint32_t kPackageCStateLimit = 0x0B070062;  // "CpuSetup" 0x4C, 8 on the board
constexpr uint32_t kEnterSetup = 0x10070002, kFastBoot = 0x10080003, kAfterG3 = 0x10080004;
constexpr uint32_t kCpuTemperature = 0x06030012;  // read under the ACPI global lock
constexpr uint32_t kCpuReading = 450;             // 45.0 °C on the built-in board
constexpr int32_t kOkDefault = ITEM_STATUS_OK | ITEM_STATUS_DEFAULT;

const vboard::Guid kGlobalGuid = vboard::parse_guid("8BE4DF61-93CA-11D2-AA0D-00E098032B8C");

struct Call {
  uint32_t id;
  bool set = false;
  uint32_t value = 0;
  uint32_t operation = 0;
};

Call Get(uint32_t id) { return {id}; }
Call Set(uint32_t id, uint32_t value, uint32_t operation) { return {id, true, value, operation}; }

ITEM_STATUS Make(PluginHarness& p, const Call& c) {
  return c.set ? p.set(c.id, c.value, c.operation) : p.get(c.id);
}

struct Answer {
  int32_t status;
  uint32_t value;
};

struct PluginFaultRow {
  const char* name;
  json patch;
  std::vector<Call> before;
  json (*fault)(PluginHarness&);  // the rule added after `before`, or null
  Call call;
  Answer answer;                  // `value` is checked for gets only
  void (*store)(PluginHarness&);  // the firmware's state right after the call
  Call again;                     // once the rule is gone
  Answer again_answer;
  bool again_asks;                // the second call looked for the firmware (mapped memory or
                                  // asked for a table), not only at the cache
};

std::vector<uint8_t> Data(PluginHarness& p, const char* name, const vboard::Guid& guid = boardkit_test::kSetupGuid) {
  return p.board().find<vboard::VariableStoreApi>()->get(name, guid)->data;
}

uint32_t LockWord(PluginHarness& p) {
  uint32_t word = 0;
  p.board().memory().read(p.board().find<vboard::AcpiTablesApi>()->table_address("facs") + 16, &word, 4);
  return word;
}

std::string Address(PluginHarness& p, const char* role) {
  return vboard::HexText(p.board().find<vboard::AcpiTablesApi>()->table_address(role));
}

json NoRamb() { return {{"acpi", {{"dsdt", {{"names", json::array()}}}}}}; }

json SetupByte2(const char* hex) {
  json vars = vboard::DefaultProfile()["variables"];
  for (json& v : vars)
    if (v["name"] == "Setup") v["bytes"] = {{{"offset", "0x2"}, {"hex", hex}}};
  return {{"variables", vars}};
}

json LongFadt(bool service) {
  return {{"acpi", {{"firmware_table_service", service}, {"tables", {{"fadt", {{"length", 5000}}}}}}}};
}

// The mailbox's next mapping fails (the exchange's write).
json MailboxMappingFailsOnce(PluginHarness& p) {
  return {{"op", "MapPhysToLin"}, {"address", vboard::HexText(*p.board().find<vboard::AcpiTablesApi>()->dsdt_integer("RAMB"))}, {"count", 1}};
}
// The second mapping of the FACS fails: the one a release would make.
json SecondFacsMappingFails(PluginHarness& p) {
  return {{"op", "MapPhysToLin"}, {"address", Address(p, "facs")}, {"nth", 2}, {"count", 1}};
}

void AfterG3AndLimitAsStored(PluginHarness& p) {
  EXPECT_EQ(Data(p, "Setup")[0xD11], 0);
  EXPECT_EQ(Data(p, "CpuSetup", vboard::parse_guid("B08F97FF-E6E8-4193-A997-5E9E9B0ADB32"))[0x4C], 8);
}
void FastBootIs0(PluginHarness& p) { EXPECT_EQ(Data(p, "Setup")[2], 0); }
void FastBootIs1(PluginHarness& p) { EXPECT_EQ(Data(p, "Setup")[2], 1); }
void FastBootIsFF(PluginHarness& p) { EXPECT_EQ(Data(p, "Setup")[2], 0xFF); }
void OsIndicationsUntouched(PluginHarness& p) { EXPECT_EQ(Data(p, "OsIndications", kGlobalGuid)[0], 0x04); }
void LockFree(PluginHarness& p) { EXPECT_EQ(LockWord(p), 0u) << "the lock was left owned"; }

const PluginFaultRow kRows[] = {
    // The mailbox still holds the limit's answer (8) from the exchange before.
    {"read_after_a_failed_mailbox_write", json::object(), {Get(kPackageCStateLimit)}, MailboxMappingFailsOnce, Get(kAfterG3),
     {ITEM_STATUS_FAILED, 0}, AfterG3AndLimitAsStored, Get(kAfterG3), {kOkDefault, 0}, true},
    // A transient failure caches nothing: the next get reads the stored 1.
    {"get_whose_mailbox_mapping_fails_once", SetupByte2("01"), {}, MailboxMappingFailsOnce, Get(kFastBoot),
     {ITEM_STATUS_FAILED, 0}, FastBootIs1, Get(kFastBoot), {ITEM_STATUS_OK, 1}, true},
    {"get_without_ramb", NoRamb(), {}, nullptr, Get(kFastBoot), {ITEM_STATUS_FAILED, 0}, FastBootIs0, Get(kFastBoot),
     {ITEM_STATUS_FAILED, 0}, true},
    {"get_without_smi_command_port", {{"acpi", {{"fadt", {{"smi_cmd", 0}}}}}}, {}, nullptr, Get(kFastBoot),
     {ITEM_STATUS_FAILED, 0}, FastBootIs0, Get(kFastBoot), {ITEM_STATUS_FAILED, 0}, true},
    {"enter_setup_without_ramb", NoRamb(), {}, nullptr, Set(kEnterSetup, 1, ITEM_OP_SAVE), {ITEM_STATUS_FAILED, 0},
     OsIndicationsUntouched, Set(kEnterSetup, 1, ITEM_OP_SAVE), {ITEM_STATUS_FAILED, 0}, true},
    // Without the byte as stored, a SET of 0x01 would clear bit 2.
    {"enter_setup_whose_get_fails", json::object(), {}, MailboxMappingFailsOnce, Set(kEnterSetup, 0, 0), {ITEM_STATUS_FAILED, 0},
     OsIndicationsUntouched, Set(kEnterSetup, 0, 0), {ITEM_STATUS_OK, 0}, true},
    {"save_wider_than_its_field", json::object(), {}, nullptr, Set(kFastBoot, 0x1FF, ITEM_OP_SAVE), {ITEM_STATUS_OK, 0},
     FastBootIsFF, Get(kFastBoot), {ITEM_STATUS_OK, 0xFF}, false},
    // The lock is given back through the acquire's mapping, so the next reading gets it.
    {"release_cannot_map_the_facs_again", json::object(), {}, SecondFacsMappingFails, Get(kCpuTemperature),
     {ITEM_STATUS_OK, kCpuReading}, LockFree, Get(kCpuTemperature), {ITEM_STATUS_OK, kCpuReading}, true},
    // A FADT longer than the 4 KiB copy is not found either way, so no PM1a event port: the
    // reading gets no lock and gives no answer.
    {"fadt_longer_than_its_copy_by_the_service", LongFadt(true), {}, nullptr, Get(kCpuTemperature),
     {ITEM_STATUS_INVALID, 0}, LockFree, Get(kCpuTemperature), {ITEM_STATUS_INVALID, 0}, true},
    {"fadt_longer_than_its_copy_by_the_table_walk", LongFadt(false), {}, nullptr, Get(kCpuTemperature),
     {ITEM_STATUS_INVALID, 0}, LockFree, Get(kCpuTemperature), {ITEM_STATUS_INVALID, 0}, true},
};

class PluginFaults : public ::testing::TestWithParam<PluginFaultRow> {};

TEST_P(PluginFaults, AnswerCacheAndStoreTellWhatHappened) {
  const PluginFaultRow& row = GetParam();
  PluginHarness plugin(row.patch);
  for (const Call& c : row.before) ASSERT_EQ(Make(plugin, c).status & ITEM_STATUS_OK, ITEM_STATUS_OK);
  if (row.fault) plugin.board().add_fault(row.fault(plugin));

  const ITEM_STATUS s = Make(plugin, row.call);
  EXPECT_EQ(s.status, row.answer.status);
  if (!row.call.set) {
    EXPECT_EQ(s.value, row.answer.value);
  }
  row.store(plugin);

  plugin.board().faults().clear();
  plugin.trace().clear();
  const ITEM_STATUS again = Make(plugin, row.again);
  EXPECT_EQ(again.status, row.again_answer.status) << "the second call";
  if (!row.again.set) {
    EXPECT_EQ(again.value, row.again_answer.value) << "the second call";
  }
  const bool asked = !plugin.trace().of("MapPhysToLin").empty() || !plugin.trace().of("GetSystemFirmwareTable").empty();
  EXPECT_EQ(asked, row.again_asks)
      << (row.again_asks ? "answered from a cache it must not have filled" : "asked the firmware again");
  EXPECT_EQ(plugin.board().memory().open_mappings().size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Board, PluginFaults, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace plugin_faults
