// Group 0x10 catalogue: the boot options. "Enter Bios Setting" asks for the setup screen on
// the next boot; "Fast Boot" and "Boot mode afer G3" are fields of the "Setup" variable.
#include "../framework/groups.h"
#include "../framework/setup_variable_item.h"
#include "enter_setup_item.h"

namespace {

constexpr const char* kFastBootTexts[] = {"Disabled", "Auto"};
constexpr const char* kAfterPowerLossTexts[] = {"Normal Boot", "Fast Boot"};

constexpr Catalogue kBootCatalogue{
    ItemRow<C_GROUP_ITEM>{.id = GroupItemId(0x10), .flags = ITEM_FLAG_ATTR_40},
    ItemRow<C_ENTER_SETUP_ITEM>{.id = 0x10070002, .name = "Enter Bios Setting", .step = 1,
                                .count = 2},
    ItemRow<C_SETUP_ITEM>{.id = 0x10080003, .name = "Fast Boot", .count = 2,
                          .option_texts = kFastBootTexts,
                          .args = SetupField{.size = 1, .offset = 0x02}},
    ItemRow<C_SETUP_ITEM>{.id = 0x10080004, .name = "Boot mode afer G3", .count = 2,
                          .option_texts = kAfterPowerLossTexts,
                          .args = SetupField{.size = 1, .offset = 0xD11}},
};

}  // namespace

C_ITEM* BootSlots[kBootCatalogue.size()];

ItemInitializer BootGroupChain() { return ItemChain<kBootCatalogue, BootSlots>(); }
