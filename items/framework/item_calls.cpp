// The host-call wrappers.
#include "item_calls.h"

#include "../../fwaccess/debug_format.h"

namespace {

// Fetches the id from the item itself for the log line, so `format` must hold exactly one
// conversion, for a 32-bit value.
void ReportInvalid(C_ITEM* item, const char* format) {
  ITEM_INFO info;
  item->GetItemInfo(&info);
  DebugLog(format, info.id);
}

}  // namespace

void CallGetItem(C_ITEM* item, ITEM_STATUS* status) {
  // Without the preset, a status left in the host's record would pass for the item's answer.
  status->status = ITEM_STATUS_INVALID;
  item->GetItem(status);
  if (status->status == ITEM_STATUS_INVALID)
    ReportInvalid(item, "item %08X GetItem function return invalid status\n");
}

void CallSetItem(C_ITEM* item, ITEM_STATUS* status) {
  status->status = ITEM_STATUS_INVALID;
  item->SetItem(status);
  if (status->status == ITEM_STATUS_INVALID)
    ReportInvalid(item, "item %08X SetItem function return invalid status\n");
}
