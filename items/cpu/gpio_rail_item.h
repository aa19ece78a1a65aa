// The four rails a PCH pad switches between their normal level (value 0) and 0.1 V more
// (value 1): "CPU 1.8V Small Rail", "PCH Core Voltage", "PCH 1.05V Primary Voltage", "PCH
// 1.8V Primary Voltage". A pad driving high is value 1. SetItem with ITEM_OP_SAVE writes
// value + 1 into the item's two-byte settings field; with ITEM_OP_APPLY an odd value drives
// the pad high, any other makes it an input.
#pragma once

#include <cstdint>

#include "../framework/setup_variable_item.h"

struct GpioRail {
  uint32_t field_offset;  // settings field, size 2
  uint32_t pad;
};

class C_GPIO_RAIL_VOLTAGE : public C_OCMR_SETTINGS_ITEM {
 public:
  using Args = GpioRail;
  C_GPIO_RAIL_VOLTAGE(const ITEM_INFO& info, const Args& rail)
      : C_OCMR_SETTINGS_ITEM(info, SetupField{.size = 2, .offset = rail.field_offset}), pad_(rail.pad) {}
  void GetItem(ITEM_STATUS* status) override;
  void SetItem(ITEM_STATUS* status) override;

 private:
  uint32_t pad_;
};
