/*
 * Keeps the chosen core index in a staging record shared with the ratio items, so a selection
 * touches no hardware.
 */
#include "core_select_item.h"

#include "cpu_group.h"

C_CORE_SELECT_ITEM::C_CORE_SELECT_ITEM(const ITEM_INFO& info, const Args& args)
    : C_ITEM(info), staging_(*args.staging) {
  // The count item must already be in its slot, since CpuGroupValue answers 0 for an absent one.
  const uint32_t cores = CpuGroupValue(args.core_count_item);
  info_.count = cores;
  staging_.count = uint8_t(cores);
  staging_.selected = 0;
}

void C_CORE_SELECT_ITEM::GetItem(ITEM_STATUS* status) {
  status->value = staging_.selected;
  status->status = ITEM_STATUS_OK;
}

void C_CORE_SELECT_ITEM::SetItem(ITEM_STATUS* status) {
  staging_.selected = uint8_t(status->value);
  status->status = ITEM_STATUS_OK;
}
