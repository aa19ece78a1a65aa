// Group 0x0B's own item classes (power_items.h): the ones that are not plain
// setup-variable fields.
#include "power_items.h"

#include "../../fwaccess/debug_format.h"
#include "../framework/turbo_profile.h"

namespace {

constexpr uint32_t kIdCpuCStates = 0x0B070061;
constexpr uint32_t kIdPackageCStateLimit = 0x0B070062;
// Shared by the profile table and C_POWER_SAVE_C_STATE::GetItem, so the value saved is also the
// value tested for.
constexpr uint32_t kPowerSavingPackageLimit = 6;

// What the summary switch saves, in this order: power saving, default.
struct PowerSaveRow {
  uint32_t id;
  uint8_t power_saving;
  uint8_t standard;
};

constexpr PowerSaveRow kPowerSaveProfile[] = {
    {0x0B070060, 1, 1},     // "Intel(R) SpeedStep(tm)"
    {kIdCpuCStates, 1, 0xFF},
    {kIdPackageCStateLimit, kPowerSavingPackageLimit, 0xFF},
    {0x0B070063, 1, 1},     // "PCI Express Native Power Management"
    {0x0B070064, 1, 0},     // "Native ASPM"
    {0x0B070065, 2, 0},     // "PCH DMI ASPM"
    {0x0B070066, 2, 4},     // "ASPM"
    {0x0B070067, 2, 0},     // "DMI ASPM"
    {0x0B070068, 2, 0},     // "DMI Gen3 ASPM"
    {0x0B070069, 3, 0},     // "PEG - ASPM"
    {0x0B070070, 0, 0},     // "Hot Plug 1" to "Hot Plug 6"
    {0x0B070071, 0, 0}, {0x0B070072, 0, 0}, {0x0B070073, 0, 0}, {0x0B070074, 0, 0}, {0x0B070075, 0, 0},
};
// Catches a row dropped from or added to the table; it does not check the ids.
static_assert(sizeof(kPowerSaveProfile) / sizeof(kPowerSaveProfile[0]) == 16, "sixteen settings");

// The record starts zeroed, so an item that was not built reads as 0.
uint32_t ValueOf(uint32_t id) {
  ITEM_STATUS record = {};
  if (C_ITEM* item = PowerGroupItem(id)) item->GetItem(&record);
  return record.value;
}

// An item that was not built is skipped and `record` stays untouched; otherwise the item writes
// its status into it.
void SaveThrough(uint32_t id, ITEM_STATUS* record) {
  if (C_ITEM* item = PowerGroupItem(id)) item->SetItem(record);
}

}  // namespace

void C_SYSTEM_PERFORMANCE_ITEM::GetItem(ITEM_STATUS* status) {
  status->value = performance_;
  status->status = ITEM_STATUS_OK;
}

void C_SYSTEM_PERFORMANCE_ITEM::SetItem(ITEM_STATUS* status) {
  // Keeps the low byte only: 0x1FF is stored, and later read back, as 0xFF.
  performance_ = uint8_t(status->value);
  status->status = ITEM_STATUS_OK;
}

C_TURBO_PROFILE::C_TURBO_PROFILE(const ITEM_INFO& info) : C_ITEM(info) {
  DebugLog("C_TURBO_PROFILE::C_TURBO_PROFILE\n");
  // Must happen during construction: InitializePublicItem reads the flags back through GetItemInfo
  // right after building, and registers the callbacks only if this bit is clear.
  if (TurboProfileHidden == 1) info_.flags |= ITEM_FLAG_INTERNAL;
}

void C_TURBO_PROFILE::GetItem(ITEM_STATUS* status) {
  DebugLog("C_TURBO_PROFILE::GetItem\n");
  status->value = 1;
  status->status = ITEM_STATUS_OK;
}

void C_TURBO_PROFILE::SetItem(ITEM_STATUS* status) {
  DebugLog("C_TURBO_PROFILE::SetItem\n");
  if (status->operation & ITEM_OP_SAVE) {
    // Keeps the low four bits, so 0x12 is saved as profile 2.
    status->value &= 0xF;
    SaveThrough(kIdTurboProfileNumber, status);
    // The flag is derived from the number in the same record, so the number has to be saved first.
    // Profile 0 gives flag 1; profile 2 gives flag 0.
    status->value = status->value == 0 ? 1 : 0;
    status->operation |= ITEM_OP_SAVE;
    SaveThrough(kIdTurboProfileDefault, status);
  }
  DebugLog("apply TURBO_PROFILE_SETTINGS Done\n");
  status->status = ITEM_STATUS_OK;
}

void C_POWER_SAVE_C_STATE::GetItem(ITEM_STATUS* status) {
  const uint32_t c_states = ValueOf(kIdCpuCStates);
  const uint32_t package_limit = ValueOf(kIdPackageCStateLimit);
  DebugLog("C_POWER_SAVE_C_STATE get =0x%X\n", package_limit);
  // Both items must match: a limit of 6 with C states 1 gives 1, while the default profile's 0xFF
  // in either gives 0.
  status->value = package_limit == kPowerSavingPackageLimit && c_states == 1 ? 1 : 0;
  status->status = ITEM_STATUS_OK;
}

void C_POWER_SAVE_C_STATE::SetItem(ITEM_STATUS* status) {
  DebugLog("C_POWER_SAVE_C_STATE set =%d\n", status->value);
  const bool power_saving = status->value != 0;
  ITEM_STATUS record = {};
  // One record serves all the rows and only `value` is renewed for each. Without the save bit the
  // setup items would not write their fields.
  record.operation = ITEM_OP_SAVE;
  for (const PowerSaveRow& row : kPowerSaveProfile) {
    // For "ASPM", a non-zero request saves 2 and a zero request saves 4.
    record.value = power_saving ? row.power_saving : row.standard;
    SaveThrough(row.id, &record);
  }
  status->status = ITEM_STATUS_OK;
}
