// Group 0x00: the plug-in's own information items.
#pragma once

#include "base_items.h"

enum InfoSlot : uint32_t {
  kInfoGroupSlot,
  kItemFlagSlot,
  kItemCapabilitySlot,
  kItemControlSlot,
  kNewCpuInstalledSlot,
  kInfoTrailerGroupSlot,
  kInfoSlotCount
};

extern C_ITEM* InfoSlots[kInfoSlotCount];
