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

constexpr Catalogue kFixtureCatalogue{
    ItemRow<C_GROUP_ITEM>{.id = GroupItemId(0x7E), .flags = ITEM_FLAG_ATTR_40},
    ItemRow<C_SETUP_ITEM>{.id = 0x7E080001, .name = "Setup 0x100 byte",
                          .args = SetupField{.size = 1, .offset = 0x100}},
    ItemRow<C_SETUP_ITEM>{.id = 0x7E080002, .name = "Setup 0x100 word",
                          .args = SetupField{.size = 2, .offset = 0x100}},
    ItemRow<C_SETUP_ITEM>{.id = 0x7E080004, .name = "Setup 0x100 dword",
                          .args = SetupField{.size = 4, .offset = 0x100}},
    ItemRow<C_SETUP_ITEM>{.id = 0x7E080005, .name = "Setup 0x101 default 7", .default_value = 7,
                          .args = SetupField{.size = 1, .offset = 0x101}},
    ItemRow<C_FAN_SETUP_ITEM>{.id = 0x7E080010, .name = "Fan 0x18",
                              .args = SetupField{.size = 1, .offset = 0x18}},
    ItemRow<C_CPU_SETUP_ITEM>{.id = 0x7E080011, .name = "Cpu 0x4C",
                              .args = SetupField{.size = 1, .offset = 0x4C}},
    ItemRow<C_PCH_SETUP_ITEM>{.id = 0x7E080012, .name = "Pch 0x518",
                              .args = SetupField{.size = 1, .offset = 0x518}},
    ItemRow<C_SA_SETUP_ITEM>{.id = 0x7E080013, .name = "Sa 0x37B",
                             .args = SetupField{.size = 1, .offset = 0x37B}},
    ItemRow<C_OCMR_SETTINGS_ITEM>{.id = 0x7E080014, .name = "Ocmr 0x4C0",
                                  .args = SetupField{.size = 1, .offset = 0x4C0}},
    ItemRow<C_OCMR_AP_DATA_ITEM>{.id = 0x7E080015, .name = "ApData 0x0B",
                                 .args = SetupField{.size = 1, .offset = 0x0B}},
    ItemRow<C_OCMR_ITEM_BCLK>{.id = 0x7E010011, .name = "BCLK", .flags = ITEM_FLAG_ATTR_40,
                              .default_value = 6000, .minimum = 0xFF009C40, .step = 10,
                              .count = 49801, .args = SetupField{.size = 4, .offset = 1}},
};

C_ITEM* FixtureSlots[kFixtureCatalogue.size()];

}  // namespace

ItemInitializer CpuGroupChain() { return ItemChain<kFixtureCatalogue, FixtureSlots>(); }
ItemInitializer FanGroupChain() { return {nullptr}; }
ItemInitializer SensorGroupChain() { return {nullptr}; }
ItemInitializer OverclockGroupChain() { return {nullptr}; }
ItemInitializer PowerGroupChain() { return {nullptr}; }
ItemInitializer GraphicsGroupChain() { return {nullptr}; }
ItemInitializer WatchdogGroupChain() { return {nullptr}; }
