// Group 0x0B catalogue: the BIOS's CPU and PCI Express power-management options, their
// summary switch, the turbo profile and the host's system-performance byte.
#include "../framework/groups.h"
#include "../framework/setup_variable_item.h"
#include "power_items.h"

namespace {

constexpr ItemRow Field(uint32_t id, const char* name, ItemKind kind, uint32_t offset, uint32_t size = 1) {
  return {.id = id, .name = name, .kind = kind, .args = {.word = {size, offset}}};
}
constexpr ItemRow Internal(uint32_t id, ItemKind kind, uint32_t offset, uint32_t size = 1) {
  return {.id = id, .kind = kind, .args = {.word = {size, offset}}, .internal = true};
}

constexpr ItemKind kOcmr = KindOf<C_OCMR_SETTINGS_ITEM>;
constexpr ItemKind kCpuSetup = KindOf<C_CPU_SETUP_ITEM>;
constexpr ItemKind kSetup = KindOf<C_SETUP_ITEM>;
constexpr ItemKind kPchSetup = KindOf<C_PCH_SETUP_ITEM>;
constexpr ItemKind kSaSetup = KindOf<C_SA_SETUP_ITEM>;

constexpr ItemRow kPowerCatalogue[] = {
    {.id = GroupItemId(0x0B), .flags = ITEM_FLAG_ATTR_40, .default_value = 3, .kind = KindOf<C_GROUP_ITEM>},
    Internal(0x0B24FF00, kOcmr, 0x2F),  // turbo profile number
    Internal(0x0B24FF16, kOcmr, 0x30),  // 1 when the profile is 0
    {.id = 0x0B060001, .name = "System Performance", .flags = ITEM_FLAG_ATTR_08,
     .kind = KindOf<C_SYSTEM_PERFORMANCE_ITEM>},
    {.id = 0x0B060024, .name = "Set Turbo Profile", .step = 1, .count = 3, .kind = KindOf<C_TURBO_PROFILE>},
    Field(0x0B070060, "Intel(R) SpeedStep(tm)", kCpuSetup, 0x0A),
    Field(0x0B070061, "CPU C states", kCpuSetup, 0x15),
    Field(0x0B070062, "Package C State Limit", kCpuSetup, 0x4C),
    Field(0x0B070063, "PCI Express Native Power Management", kSetup, 0x50),
    Field(0x0B070064, "Native ASPM", kSetup, 0x51),
    Field(0x0B070065, "PCH DMI ASPM", kPchSetup, 0x518),
    Field(0x0B070066, "ASPM", kPchSetup, 0x11C),
    Field(0x0B070067, "DMI ASPM", kSaSetup, 0xAE),
    Field(0x0B070068, "DMI Gen3 ASPM", kSaSetup, 0xAD),
    Field(0x0B070069, "PEG - ASPM", kSaSetup, 0x37B),
    Field(0x0B070070, "Hot Plug 1", kPchSetup, 0x53),
    Field(0x0B070071, "Hot Plug 2", kPchSetup, 0x54),
    Field(0x0B070072, "Hot Plug 3", kPchSetup, 0x55),
    Field(0x0B070073, "Hot Plug 4", kPchSetup, 0x56),
    Field(0x0B070074, "Hot Plug 5", kPchSetup, 0x57),
    Field(0x0B070075, "Hot Plug 6", kPchSetup, 0x58),
    {.id = 0x0B060055, .name = "Set Power Save C-state", .flags = ITEM_FLAG_ATTR_08,
     .kind = KindOf<C_POWER_SAVE_C_STATE>},
    // Built with the group; no item reads or writes them.
    Internal(0x0B24FF84, kOcmr, 0x405, 2),
    Internal(0x0B24FF89, kOcmr, 0x401, 2),
    Internal(0x0B24FF8D, kCpuSetup, 0x382),
    Internal(0x0B24FF8E, kSaSetup, 0x276),
};

constexpr uint32_t kPowerRows = sizeof(kPowerCatalogue) / sizeof(kPowerCatalogue[0]);

}  // namespace

C_ITEM* PowerSlots[kPowerRows];

C_ITEM* PowerGroupItem(uint32_t id) {
  for (uint32_t i = 0; i < kPowerRows; ++i)
    if (kPowerCatalogue[i].id == id) return PowerSlots[i];
  return nullptr;
}

ItemInitializer PowerGroupChain() { return ItemChain<kPowerCatalogue, PowerSlots>(); }
