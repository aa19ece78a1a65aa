// Group 0x09 catalogue: the ratio setting mode and the overclocking mode, two fields of
// "VARSTORE_OCMR_SETTINGS_NAME" with adjusted answers.
#include "../framework/groups.h"
#include "ratio_mode_item.h"

namespace {

// The position is the option's value: 1 is "Manual", the value C_OC_MODE_ITEM substitutes while a
// profile is active. Values 2 and 4 have no text but keep their places, so that "Profile" stays 3
// and "Memory EPP" 5.
constexpr const char* kOcModeTexts[] = {"Auto", "Manual", nullptr, "Profile", nullptr, "Memory EPP"};

constexpr Catalogue kOverclockCatalogue{
    ItemRow<C_GROUP_ITEM>{.id = GroupItemId(0x09), .flags = ITEM_FLAG_ATTR_40, .default_value = 1},
    ItemRow<C_RATIO_MODE_ITEM>{.id = 0x09060001, .name = "Customized ratio setting", .flags = ITEM_FLAG_ATTR_40,
                               .count = 4, .args = SetupField{.size = 1, .offset = 0x34}},
    ItemRow<C_OC_MODE_ITEM>{.id = 0x09080000, .name = "XQ Overclocking", .count = 6, .option_texts = kOcModeTexts,
                            .args = SetupField{.size = 1, .offset = 0}},
};
// Ties the text table to the literal count of 6 in the "XQ Overclocking" row; change both
// together.
static_assert(sizeof(kOcModeTexts) / sizeof(kOcModeTexts[0]) == 6);

}  // namespace

// Sized from the catalogue, so a new row gets its slot without a change here.
C_ITEM* OverclockSlots[kOverclockCatalogue.size()];

ItemInitializer OverclockGroupChain() { return ItemChain<kOverclockCatalogue, OverclockSlots>(); }
