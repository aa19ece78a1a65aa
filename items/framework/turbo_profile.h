// The byte that keeps group 0x0B's turbo-profile item internal, shared across groups: 1 at
// load, set to 1 again by the graphics ratio item's constructor (items/cpu/gt_ratio_item.cpp,
// where it is defined), read by the turbo-profile item (items/settings/power_items.cpp).
#pragma once

#include <cstdint>

extern uint8_t TurboProfileHidden;
