// Group 0x11 catalogue: the watchdog timer.
#include "../framework/groups.h"
#include "watchdog_item.h"

namespace {

constexpr Catalogue kWatchdogCatalogue{
    ItemRow<C_GROUP_ITEM>{.id = GroupItemId(0x11), .flags = ITEM_FLAG_ATTR_40},
    ItemRow<C_WATCHDOG_ITEM>{.id = 0x11060007, .name = "Watch Dog Timer", .flags = ITEM_FLAG_ATTR_08},
};

}  // namespace

// Sized from the catalogue, so a row added above gets its slot without a second edit; the group
// item counts as a row too.
C_ITEM* WatchdogSlots[kWatchdogCatalogue.size()];

ItemInitializer WatchdogGroupChain() { return ItemChain<kWatchdogCatalogue, WatchdogSlots>(); }
