// Group 0x04 catalogue: fan control. The sixteen internal list items (one per fan index)
// sit in consecutive slots, so that the multi-source switch finds fan k's list at
// kFirstListSlot + k.
#include "../framework/groups.h"
#include "../framework/setup_variable_item.h"
#include "fan_items.h"
#include "fan_source.h"

namespace {

constexpr uint32_t kFirstListSlot = 7;

constexpr ItemRow SourceListRow(uint16_t fan) {
  return {.id = ItemId(0x04, 0x07, uint16_t(0x0080 + fan)), .kind = KindOf<C_FAN_SOURCE_LIST_ITEM>,
          .internal = true};
}

constexpr ItemRow kFanCatalogue[] = {
    {.id = GroupItemId(0x04), .flags = ITEM_FLAG_ATTR_40, .default_value = 0x80, .kind = KindOf<C_GROUP_ITEM>},
    {.id = 0x04070010, .name = "CPU Fan", .step = 1, .count = 2, .kind = KindOf<C_FAN_SETUP_ITEM>,
     .args = {.word = {1, 0}}},
    {.id = 0x04070070, .name = "SYS Fan", .step = 1, .count = 2, .kind = KindOf<C_FAN_SETUP_ITEM>,
     .args = {.word = {1, 24}}},
    {.id = 0x04060018, .name = "CPU fan PWM-DC", .flags = ITEM_FLAG_ATTR_08, .kind = KindOf<C_FAN_AUTO_DETECT_ITEM>},
    {.id = 0x04070078, .name = "SYS fan PWM-DC", .flags = ITEM_FLAG_ATTR_08, .kind = KindOf<C_FAN_AUTO_DETECT_ITEM>},
    {.id = 0x04060022, .name = "SIO Fan Source", .flags = ITEM_FLAG_ATTR_08, .kind = KindOf<C_SIO_FAN_SOURCE_ITEM>},
    {.id = 0x040D002B, .name = "V FAN Multi Source Switch", .flags = ITEM_FLAG_ATTR_08,
     .kind = KindOf<C_MULTI_SOURCE_SWITCH_ITEM>},
    SourceListRow(0), SourceListRow(1), SourceListRow(2), SourceListRow(3),
    SourceListRow(4), SourceListRow(5), SourceListRow(6), SourceListRow(7),
    SourceListRow(8), SourceListRow(9), SourceListRow(10), SourceListRow(11),
    SourceListRow(12), SourceListRow(13), SourceListRow(14), SourceListRow(15),
    {.id = 0x0406002C, .name = "GPU Temperature", .flags = ITEM_FLAG_ATTR_08, .kind = KindOf<C_GPU_TEMPERATURE_ITEM>},
};

static_assert(kFanCatalogue[kFirstListSlot].id == 0x04070080 &&
                  kFanCatalogue[kFirstListSlot + C_FAN_SOURCE_LIST_ITEM::kSlots - 1].id == 0x0407008F,
              "the list items follow the switch, fan 0 first");

C_ITEM* FanSlots[sizeof(kFanCatalogue) / sizeof(kFanCatalogue[0])];

}  // namespace

C_FAN_SOURCE_LIST_ITEM* FanSourceList(uint32_t fan) {
  if (fan >= C_FAN_SOURCE_LIST_ITEM::kSlots) return nullptr;
  return static_cast<C_FAN_SOURCE_LIST_ITEM*>(FanSlots[kFirstListSlot + fan]);
}

ItemInitializer FanGroupChain() { return ItemChain<kFanCatalogue, FanSlots>(); }
