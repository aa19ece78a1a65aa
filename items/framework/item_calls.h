// The wrappers through which the host's get and set callbacks reach an item.
//
// Each presets `status` to ITEM_STATUS_INVALID, calls the item, and logs
// "item %08X GetItem function return invalid status" (or SetItem) when the item left it so.
// Whatever the item wrote goes back to the host unchanged.
#pragma once

#include "base_items.h"

void CallGetItem(C_ITEM* item, ITEM_STATUS* status);
void CallSetItem(C_ITEM* item, ITEM_STATUS* status);
