// "Watch Dog Timer": starts the Super I/O watchdog with a counter (the low byte of `value`)
// or stops it (0). Write-only, no lock, no read-back.
#pragma once

#include "../framework/base_items.h"

class C_WATCHDOG_ITEM : public C_ITEM {
 public:
  explicit C_WATCHDOG_ITEM(const ITEM_INFO& info) : C_ITEM(info) {}
  void SetItem(ITEM_STATUS* status) override;
};
