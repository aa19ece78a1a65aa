#include "core_select_item.h"

#include "cpu_group.h"
#include "ratio_staging.h"

C_CORE_SELECT_ITEM::C_CORE_SELECT_ITEM(const ITEM_INFO& info, const Args& args) : C_ITEM(info), selected_(0) {
  const uint32_t cores = CpuGroupValue(args.core_count_item);
  info_.count = cores;
  if (args.sets_pcore_count) PCoreCount = uint8_t(cores);
}

void C_CORE_SELECT_ITEM::GetItem(ITEM_STATUS* status) {
  status->value = selected_;
  status->status = ITEM_STATUS_OK;
}

void C_CORE_SELECT_ITEM::SetItem(ITEM_STATUS* status) {
  selected_ = uint8_t(status->value);
  status->status = ITEM_STATUS_OK;
}
