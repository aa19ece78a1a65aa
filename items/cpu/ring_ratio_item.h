// "CPU Cache Ratio": the ring ratio, as steps from 8. SetItem pins ring ratio maximum and
// minimum (MSR 0x620) to the new ratio and sets the ring domain's maximum overclocking ratio
// through the mailbox. Internal on a processor without ring-ratio overclocking.
#pragma once

#include "../framework/base_items.h"

class C_RING_RATIO_ITEM : public C_ITEM {
 public:
  explicit C_RING_RATIO_ITEM(const ITEM_INFO& info);
  void GetItem(ITEM_STATUS* status) override;
  void SetItem(ITEM_STATUS* status) override;
};
