// "Physical performance core select" and "Physical efficient core select": which core the
// matching ratio item reads and stages; 0xFF selects the commit.
//
// The constructor takes the number of cores of its kind from the AP-data field named in its
// arguments and makes it the item's `count` and the staging record's. The selected index
// lives in the staging record the matching ratio item reads (ratio_staging.h). SetItem takes
// any byte, whatever `operation` says.
#pragma once

#include <cstdint>

#include "../framework/base_items.h"
#include "ratio_staging.h"

struct CoreSelectArgs {
  uint32_t core_count_item;
  RatioStaging* staging;
};

class C_CORE_SELECT_ITEM : public C_ITEM {
 public:
  using Args = CoreSelectArgs;
  C_CORE_SELECT_ITEM(const ITEM_INFO& info, const Args& args);
  void GetItem(ITEM_STATUS* status) override;
  void SetItem(ITEM_STATUS* status) override;

 private:
  RatioStaging& staging_;
};
