// "Physical performance core select" and "Physical efficient core select": which core the
// matching ratio item reads and stages; 0xFF selects the commit.
//
// The constructor takes the number of cores of its kind from the AP-data field named in its
// arguments and makes it the item's `count`; the performance-core item also sets PCoreCount.
// SetItem takes any byte, whatever `operation` says.
#pragma once

#include <cstdint>

#include "../framework/base_items.h"

struct CoreSelectArgs {
  uint32_t core_count_item;
  bool sets_pcore_count;
};

class C_CORE_SELECT_ITEM : public C_ITEM {
 public:
  using Args = CoreSelectArgs;
  C_CORE_SELECT_ITEM(const ITEM_INFO& info, const Args& args);
  void GetItem(ITEM_STATUS* status) override;
  void SetItem(ITEM_STATUS* status) override;

 private:
  uint8_t selected_;
};
