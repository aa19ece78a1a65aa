// Group 0x00 catalogue. The host reads "Item flag" (0x40) to learn what the plug-in offers;
// the other information items answer 0.
#include "info_items.h"

#include "groups.h"

C_ITEM* InfoSlots[kInfoSlotCount];

namespace {

constexpr Catalogue kInfoCatalogue{
    ItemRow<C_GROUP_ITEM>{.id = 0x000600A0, .flags = ITEM_FLAG_ATTR_40},
    ItemRow<C_CONST_ITEM>{.id = 0x00060001, .name = "Item flag", .flags = ITEM_FLAG_ATTR_40,
                          .args = ConstValue{.value = 0x40}},
    ItemRow<C_CONST_ITEM>{.id = 0x00060008, .name = "Item capability", .flags = ITEM_FLAG_ATTR_40,
                          .args = ConstValue{.value = 0}},
    ItemRow<C_CONST_ITEM>{.id = 0x00060009, .name = "Item control", .flags = ITEM_FLAG_ATTR_40,
                          .args = ConstValue{.value = 0}},
    ItemRow<C_CONST_ITEM>{.id = 0x00070005, .name = "New CPU Installed", .flags = ITEM_FLAG_ATTR_40,
                          .step = 1, .count = 2, .args = ConstValue{.value = 0}},
    ItemRow<C_GROUP_ITEM>{.id = 0x0006000C, .flags = ITEM_FLAG_ATTR_40},
};

}  // namespace

ItemInitializer InfoGroupChain() { return ItemChain<kInfoCatalogue, InfoSlots>(); }
