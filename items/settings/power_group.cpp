// Group 0x0B catalogue: the BIOS's CPU and PCI Express power-management options, their
// summary switch, the turbo profile and the host's system-performance byte.
#include "../framework/catalogue_ids.h"
#include "../framework/groups.h"
#include "../framework/setup_variable_item.h"
#include "power_items.h"

namespace {

// A one-byte (or wider) field of a setup variable, public or internal.
template <class T>
constexpr ItemRow<T> Field(uint32_t id, const char* name, uint32_t offset) {
  // Members not named here keep the ItemRow defaults: no flags, a zero range and no option texts.
  // The size is fixed at one byte, so a wider public field needs its own ItemRow.
  return {.id = id, .name = name, .args = SetupField{.size = 1, .offset = offset}};
}
// With `internal` set, TableInfo passes on the id alone and the chain takes
// InitializeInternalItem. The host gets no callbacks, but the item still has a slot, through which
// the group's other items can reach it.
template <class T>
constexpr ItemRow<T> Internal(uint32_t id, uint32_t offset, uint32_t size = 1) {
  return {.id = id, .args = SetupField{.size = size, .offset = offset}, .internal = true};
}

constexpr Catalogue kPowerCatalogue{
    ItemRow<C_GROUP_ITEM>{.id = GroupItemId(0x0B), .flags = ITEM_FLAG_ATTR_40, .default_value = 3},
    Internal<C_OCMR_SETTINGS_ITEM>(kIdTurboProfileNumber, kTurboProfileNumberOffset),
    Internal<C_OCMR_SETTINGS_ITEM>(kIdTurboProfileDefault, kTurboProfileDefaultOffset),
    ItemRow<C_SYSTEM_PERFORMANCE_ITEM>{.id = 0x0B060001, .name = "System Performance",
                                       .flags = ITEM_FLAG_ATTR_08},
    ItemRow<C_TURBO_PROFILE>{.id = 0x0B060024, .name = "Set Turbo Profile", .step = 1, .count = 3},
    Field<C_CPU_SETUP_ITEM>(0x0B070060, "Intel(R) SpeedStep(tm)", 0x0A),
    Field<C_CPU_SETUP_ITEM>(0x0B070061, "CPU C states", 0x15),
    Field<C_CPU_SETUP_ITEM>(0x0B070062, "Package C State Limit", 0x4C),
    Field<C_SETUP_ITEM>(0x0B070063, "PCI Express Native Power Management", 0x50),
    Field<C_SETUP_ITEM>(0x0B070064, "Native ASPM", 0x51),
    Field<C_PCH_SETUP_ITEM>(0x0B070065, "PCH DMI ASPM", 0x518),
    Field<C_PCH_SETUP_ITEM>(0x0B070066, "ASPM", 0x11C),
    Field<C_SA_SETUP_ITEM>(0x0B070067, "DMI ASPM", 0xAE),
    Field<C_SA_SETUP_ITEM>(0x0B070068, "DMI Gen3 ASPM", 0xAD),
    Field<C_SA_SETUP_ITEM>(0x0B070069, "PEG - ASPM", 0x37B),
    Field<C_PCH_SETUP_ITEM>(0x0B070070, "Hot Plug 1", 0x53),
    Field<C_PCH_SETUP_ITEM>(0x0B070071, "Hot Plug 2", 0x54),
    Field<C_PCH_SETUP_ITEM>(0x0B070072, "Hot Plug 3", 0x55),
    Field<C_PCH_SETUP_ITEM>(0x0B070073, "Hot Plug 4", 0x56),
    Field<C_PCH_SETUP_ITEM>(0x0B070074, "Hot Plug 5", 0x57),
    Field<C_PCH_SETUP_ITEM>(0x0B070075, "Hot Plug 6", 0x58),
    ItemRow<C_POWER_SAVE_C_STATE>{.id = 0x0B060055, .name = "Set Power Save C-state",
                                  .flags = ITEM_FLAG_ATTR_08},
    // Built with the group; no item reads or writes them.
    Internal<C_OCMR_SETTINGS_ITEM>(0x0B24FF84, 0x405, 2),
    Internal<C_OCMR_SETTINGS_ITEM>(0x0B24FF89, 0x401, 2),
    Internal<C_CPU_SETUP_ITEM>(0x0B24FF8D, 0x382),
    Internal<C_SA_SETUP_ITEM>(0x0B24FF8E, 0x276),
};

// Derived from the catalogue at compile time, so a row added or moved above needs no second edit
// here.
constexpr auto kPowerIds = CatalogueIds<kPowerCatalogue>();

}  // namespace

// Static storage, so each slot is null until its initialiser has run, and stays null if the arena
// had no room for the item.
C_ITEM* PowerSlots[kPowerCatalogue.size()];

// Callers must test the result for null before using the item.
C_ITEM* PowerGroupItem(uint32_t id) { return CatalogueSlot(kPowerIds, PowerSlots, id); }

// Builds nothing itself: the caller runs the returned initialiser, and each one hands back the
// next until `run` is null.
ItemInitializer PowerGroupChain() { return ItemChain<kPowerCatalogue, PowerSlots>(); }
