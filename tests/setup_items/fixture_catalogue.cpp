// The catalogue of setup_items_fixture.so: the real plug-in spine with the real groups 0x00
// and 0x10, and in the place of group 0x03 one test group holding a setup-variable item of
// every named class and field size, so that the tests reach them through the host's
// callbacks before the groups that use them exist.
//
//   0x7E080001/2/4  "Setup" offset 0x100, size 1, 2, 4
//   0x7E080005      "Setup" offset 0x101, size 1, default_value 7
//   0x7E080010..16  one item per named class (fan, CPU, PCH, SA, OCMR settings, OCMR AP data)
//   0x7E010011      C_OCMR_ITEM_BCLK on settings offset 1, size 4
// Freestanding like the plug-in it stands in for.
#include "items/framework/groups.h"
#include "items/framework/setup_variable_item.h"

namespace {

constexpr ItemRow kFixtureCatalogue[] = {
    {.id = GroupItemId(0x7E), .flags = ITEM_FLAG_ATTR_40, .kind = KindOf<C_GROUP_ITEM>},
    {.id = 0x7E080001, .name = "Setup 0x100 byte", .kind = KindOf<C_SETUP_ITEM>, .args = {.word = {1, 0x100}}},
    {.id = 0x7E080002, .name = "Setup 0x100 word", .kind = KindOf<C_SETUP_ITEM>, .args = {.word = {2, 0x100}}},
    {.id = 0x7E080004, .name = "Setup 0x100 dword", .kind = KindOf<C_SETUP_ITEM>, .args = {.word = {4, 0x100}}},
    {.id = 0x7E080005, .name = "Setup 0x101 default 7", .default_value = 7, .kind = KindOf<C_SETUP_ITEM>,
     .args = {.word = {1, 0x101}}},
    {.id = 0x7E080010, .name = "Fan 0x18", .kind = KindOf<C_FAN_SETUP_ITEM>, .args = {.word = {1, 0x18}}},
    {.id = 0x7E080011, .name = "Cpu 0x4C", .kind = KindOf<C_CPU_SETUP_ITEM>, .args = {.word = {1, 0x4C}}},
    {.id = 0x7E080012, .name = "Pch 0x518", .kind = KindOf<C_PCH_SETUP_ITEM>, .args = {.word = {1, 0x518}}},
    {.id = 0x7E080013, .name = "Sa 0x37B", .kind = KindOf<C_SA_SETUP_ITEM>, .args = {.word = {1, 0x37B}}},
    {.id = 0x7E080014, .name = "Ocmr 0x4C0", .kind = KindOf<C_OCMR_SETTINGS_ITEM>, .args = {.word = {1, 0x4C0}}},
    {.id = 0x7E080015, .name = "ApData 0x0B", .kind = KindOf<C_OCMR_AP_DATA_ITEM>, .args = {.word = {1, 0x0B}}},
    {.id = 0x7E010011, .name = "BCLK", .flags = ITEM_FLAG_ATTR_40, .default_value = 6000,
     .minimum = 0xFF009C40, .step = 10, .count = 49801, .kind = KindOf<C_OCMR_ITEM_BCLK>,
     .args = {.word = {4, 1}}},
};

C_ITEM* FixtureSlots[sizeof(kFixtureCatalogue) / sizeof(kFixtureCatalogue[0])];

}  // namespace

ItemInitializer CpuGroupChain() { return ItemChain<kFixtureCatalogue, FixtureSlots>(); }
ItemInitializer FanGroupChain() { return {nullptr}; }
ItemInitializer SensorGroupChain() { return {nullptr}; }
ItemInitializer OverclockGroupChain() { return {nullptr}; }
ItemInitializer PowerGroupChain() { return {nullptr}; }
ItemInitializer GraphicsGroupChain() { return {nullptr}; }
ItemInitializer WatchdogGroupChain() { return {nullptr}; }
