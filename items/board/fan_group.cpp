// Group 0x04 catalogue: fan control. The sixteen internal list items (one per fan index)
// sit in consecutive slots, so that the multi-source switch finds fan k's list at
// kFirstListSlot + k.
#include "../framework/groups.h"
#include "../framework/setup_variable_item.h"
#include "fan_items.h"
#include "fan_source.h"

namespace {

// Declares the group's items as one compile-time table and gives each row a slot of the same
// index. FanGroupChain hands table and slots to ItemChain, which builds the items; FanSourceList
// then finds a fan's list purely by position. Row order is therefore part of the contract: seven
// rows come before the lists, so fan 3 is found at slot 7 + 3 = 10.
constexpr uint32_t kFirstListSlot = 7;

// Ids run from 0x04070080 for fan 0 to 0x0407008F for fan 15.
constexpr ItemRow<C_FAN_SOURCE_LIST_ITEM> SourceList(uint16_t fan) {
  return {.id = C_FAN_SOURCE_LIST_ITEM::kFirstId + fan, .internal = true};
}

constexpr Catalogue kFanCatalogue{
    ItemRow<C_GROUP_ITEM>{.id = GroupItemId(0x04), .flags = ITEM_FLAG_ATTR_40, .default_value = 0x80},
    ItemRow<C_FAN_SETUP_ITEM>{.id = 0x04070010, .name = "CPU Fan", .step = 1, .count = 2,
                              .args = SetupField{.size = 1, .offset = 0}},
    ItemRow<C_FAN_SETUP_ITEM>{.id = 0x04070070, .name = "SYS Fan", .step = 1, .count = 2,
                              .args = SetupField{.size = 1, .offset = 24}},
    ItemRow<C_FAN_AUTO_DETECT_ITEM>{.id = 0x04060018, .name = "CPU fan PWM-DC", .flags = ITEM_FLAG_ATTR_08},
    ItemRow<C_FAN_AUTO_DETECT_ITEM>{.id = 0x04070078, .name = "SYS fan PWM-DC", .flags = ITEM_FLAG_ATTR_08},
    ItemRow<C_SIO_FAN_SOURCE_ITEM>{.id = 0x04060022, .name = "SIO Fan Source", .flags = ITEM_FLAG_ATTR_08},
    ItemRow<C_MULTI_SOURCE_SWITCH_ITEM>{.id = 0x040D002B, .name = "V FAN Multi Source Switch",
                                        .flags = ITEM_FLAG_ATTR_08},
    SourceList(0), SourceList(1), SourceList(2), SourceList(3),
    SourceList(4), SourceList(5), SourceList(6), SourceList(7),
    SourceList(8), SourceList(9), SourceList(10), SourceList(11),
    SourceList(12), SourceList(13), SourceList(14), SourceList(15),
    ItemRow<C_GPU_TEMPERATURE_ITEM>{.id = 0x0406002C, .name = "GPU Temperature", .flags = ITEM_FLAG_ATTR_08},
};

// Checks slots 7 and 22, so a row added or removed above the lists stops the build until
// kFirstListSlot is adjusted.
static_assert(kFanCatalogue.Row<kFirstListSlot>().id == C_FAN_SOURCE_LIST_ITEM::kFirstId &&
                  kFanCatalogue.Row<kFirstListSlot + C_FAN_SOURCE_LIST_ITEM::kSlots - 1>().id ==
                      C_FAN_SOURCE_LIST_ITEM::kFirstId + C_FAN_SOURCE_LIST_ITEM::kSlots - 1,
              "the list items follow the switch, fan 0 first");

C_ITEM* FanSlots[kFanCatalogue.size()];

}  // namespace

C_FAN_SOURCE_LIST_ITEM* FanSourceList(uint32_t fan) {
  // Without this bound, fan 16 would pick up slot 23, the GPU temperature item, and the unchecked
  // cast would mistype it.
  if (fan >= C_FAN_SOURCE_LIST_ITEM::kSlots) return nullptr;
  return static_cast<C_FAN_SOURCE_LIST_ITEM*>(FanSlots[kFirstListSlot + fan]);
}

ItemInitializer FanGroupChain() { return ItemChain<kFanCatalogue, FanSlots>(); }
