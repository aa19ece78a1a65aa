// Group 0x09's ratio-mode and overclocking-mode items (ratio_mode_item.h): two fields of
// the BIOS overclocking settings variable.
#include "ratio_mode_item.h"

#include "../hardware/msr_access.h"
#include "cpu_group.h"

namespace {

constexpr uint32_t kCustomizedRatios = 2;
constexpr uint32_t kLeaveAlone = 0xFF;
constexpr uint32_t kOcModeManual = 1;

}  // namespace

C_RATIO_MODE_ITEM::C_RATIO_MODE_ITEM(const ITEM_INFO& info, const Args& field) : C_OCMR_SETTINGS_ITEM(info, field) {
  // Decided once, at construction; a later change of the MSR bit does not show or hide the item.
  if (kRatioLimitsProgrammable.read() == 0) info_.flags |= ITEM_FLAG_INTERNAL;
}

void C_RATIO_MODE_ITEM::GetItem(ITEM_STATUS* status) {
  C_VARIABLE_ITEM::GetItem(status);
  status->value = kCustomizedRatios;
  status->status = ITEM_STATUS_OK;
}

// A save that did not reach the firmware answers C_VARIABLE_ITEM's 0; anything else 1.
void C_RATIO_MODE_ITEM::SetItem(ITEM_STATUS* status) {
  // Set before the base call so that a failure it reports survives. It is also the whole answer
  // when 0xFF skips the save.
  status->status = ITEM_STATUS_OK;
  if (status->value != kLeaveAlone) C_VARIABLE_ITEM::SetItem(status);
}

void C_OC_MODE_ITEM::GetItem(ITEM_STATUS* status) {
  const uint32_t profile_field = CpuGroupValue(kIdOcProfileField);
  C_VARIABLE_ITEM::GetItem(status);
  if (profile_field != 0) status->value = kOcModeManual;
  status->status = ITEM_STATUS_OK;
}
