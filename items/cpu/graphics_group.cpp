// Group 0x0E catalogue: the load-line calibration levels of the regulator controller's core
// and graphics rails. Built after group 0x03, whose constructors have set IgdPresent.
#include "../framework/groups.h"
#include "llc_item.h"

namespace {

constexpr const char* kLoadLineTexts[] = {"Level 1", "Level 2", "Level 3", "Level 4", "Level 5", "Level 6", "Level 7"};

constexpr LoadLineRegister kCoreLoadLine = {
    .field = {.size = 1, .offset = 0x4B3}, .reg = 0x22, .one_based = 1, .graphics = false};
constexpr LoadLineRegister kGraphicsLoadLine = {
    .field = {.size = 1, .offset = 0x4C0}, .reg = 0x42, .one_based = 1, .graphics = true};

constexpr Catalogue kGraphicsCatalogue{
    ItemRow<C_GROUP_ITEM>{.id = GroupItemId(0x0E), .flags = ITEM_FLAG_ATTR_40, .default_value = 3},
    ItemRow<C_LLC_ITEM>{.id = 0x0E080020, .name = "CPU Load-line Calibration", .count = 7,
                        .option_texts = kLoadLineTexts, .args = kCoreLoadLine},
    ItemRow<C_LLC_ITEM>{.id = 0x0E08002A, .name = "CPU Graphics Load-line Calibration", .count = 7,
                        .option_texts = kLoadLineTexts, .args = kGraphicsLoadLine},
};
static_assert(sizeof(kLoadLineTexts) / sizeof(kLoadLineTexts[0]) == 7);

}  // namespace

C_ITEM* GraphicsSlots[kGraphicsCatalogue.size()];

ItemInitializer GraphicsGroupChain() { return ItemChain<kGraphicsCatalogue, GraphicsSlots>(); }
