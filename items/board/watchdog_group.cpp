// Group 0x11 catalogue: the watchdog timer.
#include "../framework/groups.h"
#include "watchdog_item.h"

namespace {

constexpr ItemRow kWatchdogCatalogue[] = {
    {.id = GroupItemId(0x11), .flags = ITEM_FLAG_ATTR_40, .kind = KindOf<C_GROUP_ITEM>},
    {.id = 0x11060007, .name = "Watch Dog Timer", .flags = ITEM_FLAG_ATTR_08, .kind = KindOf<C_WATCHDOG_ITEM>},
};

}  // namespace

C_ITEM* WatchdogSlots[sizeof(kWatchdogCatalogue) / sizeof(kWatchdogCatalogue[0])];

ItemInitializer WatchdogGroupChain() { return ItemChain<kWatchdogCatalogue, WatchdogSlots>(); }
