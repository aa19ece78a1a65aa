// Group 0x03 catalogue: CPU ratios, BCLK, the AVX offset and the internal voltages, after the
// internal fields of the two BIOS overclocking variables that the items work through.
//
// Chain order: the group item, the internal items, the public items. The board's external
// voltages follow at the end of the catalogue.
#include "cpu_group.h"

#include "../framework/catalogue_ids.h"
#include "../framework/groups.h"
#include "../framework/setup_variable_item.h"
#include "../hardware/msr_access.h"
#include "avx_offset_item.h"
#include "core_select_item.h"
#include "gpio_rail_item.h"
#include "gt_ratio_item.h"
#include "internal_voltage_item.h"
#include "misc_voltage_item.h"
#include "oc_mailbox.h"
#include "ratio_mode_item.h"
#include "ratio_staging.h"
#include "ring_ratio_item.h"
#include "turbo_ratio_item.h"
#include "vrm_voltage_item.h"

namespace {

// The same PCoreStaging address goes to this select item and to both performance ratio items
// below. That shared record is the only link between them: the index stored by
// C_CORE_SELECT_ITEM::SetItem is found there by the ratio items. Pointing one of them at another
// record would cut it off from the selection.
constexpr CoreSelectArgs kPCoreSelect = {.core_count_item = kIdPCoreCount, .staging = &PCoreStaging};
// Pairs with kECoreRatio through ECoreStaging, so choosing an efficient core leaves the
// performance core selection alone.
constexpr CoreSelectArgs kECoreSelect = {.core_count_item = kIdECoreCount, .staging = &ECoreStaging};

// Names no ratio register, mode field or saved fields, unlike the two argument sets after it. It
// shares the staging record with kPCoreRatio, so one core selection serves both.
constexpr TurboRatioArgs kDefaultPCoreRatio = {.kind = CoreKind::kBiosDefault, .staging = &PCoreStaging};
// The staging record, register, mode field and saved-ratio ids must all belong to the same kind of
// core. The saved ids are in core order, because PCoreSaved uses the core number as the index into
// the same array when it places the fields.
constexpr TurboRatioArgs kPCoreRatio = {.kind = CoreKind::kPerformance,
                                        .staging = &PCoreStaging,
                                        .ratio_msr = kMsrTurboRatioLimit,
                                        .mode_item = kIdPCoreRatioMode,
                                        .saved_items = kIdPCoreSavedRatio};
// The efficient-core counterpart: each of its four references differs from the performance set, so
// nothing is shared between the two kinds.
constexpr TurboRatioArgs kECoreRatio = {.kind = CoreKind::kEfficient,
                                        .staging = &ECoreStaging,
                                        .ratio_msr = kMsrEcoreRatioLimit,
                                        .mode_item = kIdECoreRatioMode,
                                        .saved_items = kIdECoreSavedRatio};

// Offsets run from -999 to +999 mV (list value offset + 999); the system agent's from 0 to
// 999 mV, unbiased.
constexpr uint32_t kSignedOffsetMinimum = RangeMinimum(0, -999);
// Holds two conversions, so the code that formats it must pass two unsigned values. Three of the
// four voltage domains use it.
constexpr const char* kPairLine = "*ptr  : 0x%X, *(ptr + 1)  : 0x%X";  // the system agent's has one blank less

// The bias turns a signed offset into a list position: -999 mV is 0, -50 mV is 949, 0 mV is 999
// and +999 mV is 1998, the last of the 1999 entries. Minimum, count and bias therefore have to
// change together. The two case lines spell out the item's id as text, so a new id in the
// catalogue row has to be repeated here by hand.
constexpr InternalVoltageArgs kCoreVoltage = {
    .domain = kOcDomainCores, .offset_minimum = kSignedOffsetMinimum, .offset_count = 1999, .offset_bias = 999,
    .target_default = 750, .target_base = 250, .target_count = 1671,
    .get_case_line = "C_GROUP3_CPU_INTERNAL_VOLTAGE::GetItem case 0x030D0012",
    .set_case_line = "C_GROUP3_CPU_INTERNAL_VOLTAGE::SetItem case 0x030D0012",
    .pair_line = kPairLine, .needs_efficient_cores = false};
// With no bias the list position is the offset itself: 50 mV is 50, and 999 mV is the last of the
// 1000 entries. The minimum is a plain 0 for the same reason, not one made by RangeMinimum.
constexpr InternalVoltageArgs kSystemAgentVoltage = {
    .domain = kOcDomainSystemAgent, .offset_minimum = 0, .offset_count = 1000, .offset_bias = 0,
    .target_default = 300, .target_base = 700, .target_count = 601,
    .get_case_line = "C_GROUP3_CPU_INTERNAL_VOLTAGE::GetItem case 0x030D0022",
    .set_case_line = "C_GROUP3_CPU_INTERNAL_VOLTAGE::SetItem case 0x030D0022",
    .pair_line = "*ptr  : 0x%X, *(ptr + 1) : 0x%X", .needs_efficient_cores = false};
// The only one of the four domains marked as needing efficient cores. Its targets start higher
// than the core's: in steps of 1, 1101 entries from 700 end at 1800.
constexpr InternalVoltageArgs kL2Voltage = {
    .domain = kOcDomainL2, .offset_minimum = kSignedOffsetMinimum, .offset_count = 1999, .offset_bias = 999,
    .target_default = 750, .target_base = 700, .target_count = 1101,
    .get_case_line = "C_GROUP3_CPU_INTERNAL_VOLTAGE::GetItem case 0x030D0026",
    .set_case_line = "C_GROUP3_CPU_INTERNAL_VOLTAGE::SetItem case 0x030D0026",
    .pair_line = kPairLine, .needs_efficient_cores = true};
// Has the same offset and target ranges as kCoreVoltage; only the domain and the two case lines
// differ. In steps of 1, 1671 target entries from 250 end at 1920.
constexpr InternalVoltageArgs kCacheVoltage = {
    .domain = kOcDomainRing, .offset_minimum = kSignedOffsetMinimum, .offset_count = 1999, .offset_bias = 999,
    .target_default = 750, .target_base = 250, .target_count = 1671,
    .get_case_line = "C_GROUP3_CPU_INTERNAL_VOLTAGE::GetItem case 0x030D0028",
    .set_case_line = "C_GROUP3_CPU_INTERNAL_VOLTAGE::SetItem case 0x030D0028",
    .pair_line = kPairLine, .needs_efficient_cores = false};

// The regulator controller's rails: mode, offset, VID and control registers. The ranges
// below are replaced by the constructor once it knows the mode.
constexpr VrmRail kVrmCore = {.field_offset = 0x15E, .mode_register = 0x24, .offset_register = 0x23,
                              .vid_register = 0x25, .control_register = 0x26, .graphics = false};
// Each of the four registers lies 0x20 above its core counterpart, such as 0x24 and 0x44 for the
// mode. The setup field offset does not follow that pattern and has to be given separately.
constexpr VrmRail kVrmGraphics = {.field_offset = 0x170, .mode_register = 0x44, .offset_register = 0x43,
                                  .vid_register = 0x45, .control_register = 0x46, .graphics = true};

// An internal one-byte field of the AP-data or the settings variable.
constexpr ItemRow<C_OCMR_AP_DATA_ITEM> ApData(uint32_t id, uint32_t offset) {
  // The size is fixed at one byte, so a wider field cannot be described through this helper. The
  // rows built with it cover offsets 0 to 0x0B, each once. Marking the row internal is what
  // separates it from the named items further down.
  return {.id = id, .args = SetupField{.size = 1, .offset = offset}, .internal = true};
}
// The size defaults to one byte; only the fields at 0x3F0 and 0x3F2 pass 2, and these lie next to
// each other without overlapping.
constexpr ItemRow<C_OCMR_SETTINGS_ITEM> Settings(uint32_t id, uint32_t offset, uint32_t size = 1) {
  return {.id = id, .args = SetupField{.size = size, .offset = offset}, .internal = true};
}

// The saved ratio of one core: fields 0x35-0x3C (performance) and 0x47-0x4E (efficient).
constexpr ItemRow<C_OCMR_SETTINGS_ITEM> PCoreSaved(uint32_t core) { return Settings(kIdPCoreSavedRatio[core], 0x35 + core); }
// Core 3 gives offset 0x47 + 3 = 0x4A. The catalogue is evaluated at compile time, so a core
// number beyond the id array does not compile. The mode field at 0x46 sits directly below core 0,
// just as 0x34 does for the performance cores.
constexpr ItemRow<C_OCMR_SETTINGS_ITEM> ECoreSaved(uint32_t core) { return Settings(kIdECoreSavedRatio[core], 0x47 + core); }

constexpr Catalogue kCpuCatalogue{
    ItemRow<C_GROUP_ITEM>{.id = GroupItemId(0x03), .flags = ITEM_FLAG_ATTR_40},

    // AP data: BIOS default ratios of performance cores 0-7, core counts, lowest E-core ratio.
    ApData(0x0300FF13, 2), ApData(0x0300FF14, 3), ApData(0x0300FF15, 4), ApData(0x0300FF16, 5),
    ApData(0x0300FF17, 6), ApData(0x0300FF19, 7), ApData(0x0300FF1A, 8), ApData(0x0300FF1B, 9),
    ApData(kIdPCoreCount, 0), ApData(kIdECoreCount, 1), ApData(0x0300FF22, 0x0A),
    ApData(kIdLowestECoreRatio, 0x0B),
    // Settings: ratio mode and saved ratios of performance cores 0-7, then efficient cores.
    Settings(kIdPCoreRatioMode, 0x34),
    PCoreSaved(0), PCoreSaved(1), PCoreSaved(2), PCoreSaved(3), PCoreSaved(4), PCoreSaved(5), PCoreSaved(6),
    PCoreSaved(7),
    Settings(kIdECoreRatioMode, 0x46),
    ECoreSaved(0), ECoreSaved(1), ECoreSaved(2), ECoreSaved(3), ECoreSaved(4), ECoreSaved(5), ECoreSaved(6),
    ECoreSaved(7),
    Settings(kIdSavedGraphicsRatio, 0x32),
    Settings(kIdOcProfileField, kOcProfileFieldOffset),  // read by the overclocking-mode item of group 0x09
    Settings(0x03FF0020, 0x1AE),
    // Fields no item of the plug-in reads or writes; they are built all the same.
    Settings(0x03FF0062, 0x159), Settings(0x03FF0063, 0x60), Settings(0x03FF0064, 0x5E), Settings(0x03FF0065, 0x223),
    Settings(0x03FF0066, 0x409), Settings(0x03FF0067, 0x40A), Settings(0x03FF0068, 0x40B), Settings(0x03FF0069, 0x2B),
    Settings(0x03FF006A, 0x2A), Settings(0x03FF006B, 0x154), Settings(0x03FF006C, 0x155),
    Settings(0x03FF006D, 0x3F0, 2), Settings(0x03FF006E, 0x3F2, 2),
    Settings(0x03FF006F, 0x4B3), Settings(0x03FF0070, 0x4B2),

    ItemRow<C_OCMR_ITEM_BCLK>{.id = 0x03010011, .name = "BCLK Frequency", .flags = ITEM_FLAG_ATTR_40,
                              .default_value = 6000, .minimum = 0xFF009C40, .step = 10, .count = 49801,
                              .args = SetupField{.size = 4, .offset = 1}},
    ItemRow<GT_RATIO_ITEM>{.id = 0x03010060, .name = "CPU Graphics Frequency", .flags = ITEM_FLAG_ATTR_08,
                           .minimum = 0x02000001, .step = 1, .count = 60},
    ItemRow<C_CORE_SELECT_ITEM>{.id = kIdPCoreSelect, .name = "Physical performance core select",
                                .flags = ITEM_FLAG_ATTR_40, .args = kPCoreSelect},
    ItemRow<C_CORE_SELECT_ITEM>{.id = kIdECoreSelect, .name = "Physical efficient core select",
                                .flags = ITEM_FLAG_ATTR_40, .args = kECoreSelect},
    ItemRow<C_TURBO_RATIO_ITEM>{.id = 0x030600F9, .name = "Default Performance Core Ratio",
                                .flags = ITEM_FLAG_ATTR_20, .minimum = 8, .step = 1, .count = 76,
                                .args = kDefaultPCoreRatio},
    ItemRow<C_TURBO_RATIO_ITEM>{.id = 0x03060013, .name = "Performance Core Ratio", .flags = ITEM_FLAG_ATTR_40,
                                .step = 1, .count = 84, .args = kPCoreRatio},
    ItemRow<C_TURBO_RATIO_ITEM>{.id = 0x03060015, .name = "Efficient Core Ratio", .flags = ITEM_FLAG_ATTR_40,
                                .step = 1, .count = 84, .args = kECoreRatio},
    ItemRow<C_RING_RATIO_ITEM>{.id = 0x030600FD, .name = "CPU Cache Ratio", .minimum = 8, .step = 1, .count = 76},
    ItemRow<C_AVX_OFFSET_ITEM>{.id = 0x03060F0A, .name = "AVX Offset", .flags = ITEM_FLAG_ATTR_08, .step = 1,
                               .count = 31},
    ItemRow<C_GROUP3_CPU_INTERNAL_VOLTAGE>{.id = 0x030D0012, .name = "Global Core SVID Voltage",
                                           .flags = ITEM_FLAG_ATTR_08, .args = kCoreVoltage},
    ItemRow<C_GROUP3_CPU_INTERNAL_VOLTAGE>{.id = 0x030D0022, .name = "CPU System Agent Voltage",
                                           .flags = ITEM_FLAG_ATTR_08, .args = kSystemAgentVoltage},
    ItemRow<C_GROUP3_CPU_INTERNAL_VOLTAGE>{.id = 0x030D0026, .name = "CPU L2 Voltage", .flags = ITEM_FLAG_ATTR_08,
                                           .args = kL2Voltage},
    ItemRow<C_GROUP3_CPU_INTERNAL_VOLTAGE>{.id = 0x030D0028, .name = "Cache SVID Voltage",
                                           .flags = ITEM_FLAG_ATTR_08, .args = kCacheVoltage},
    // The board's external voltages: the regulator controller and the rail-offset device on
    // the SMBus, and the rails PCH pads switch.
    ItemRow<VOLTAGE>{.id = 0x03020027, .name = "Actual VRM Core Voltage", .flags = ITEM_FLAG_ATTR_08,
                     .minimum = 0x0000EA60, .step = 500, .count = 221, .args = kVrmCore},
    ItemRow<C_MISC_VOLTAGE>{.id = 0x0302001B, .name = "DRAM Voltage", .flags = ITEM_FLAG_ATTR_08,
                            .default_value = 40, .minimum = 0xFE0186A0, .step = 500, .count = 161,
                            .args = RailOffsetRegister{.field_offset = 0x1A2, .reg = 3}},
    ItemRow<C_MISC_VOLTAGE>{.id = 0x03020034, .name = "CPU Input Voltage", .flags = ITEM_FLAG_ATTR_08,
                            .default_value = 30, .minimum = 0xFE0249F0, .step = 1000, .count = 61,
                            .args = RailOffsetRegister{.field_offset = 0x18E, .reg = 1}},
    ItemRow<C_GPIO_RAIL_VOLTAGE>{.id = 0x03020035, .name = "CPU 1.8V Small Rail", .flags = ITEM_FLAG_ATTR_08,
                                 .minimum = 0xFE02BF20, .step = 10000, .count = 2,
                                 .args = GpioRail{.field_offset = 0x198, .pad = 0x08000014}},
    ItemRow<C_MISC_VOLTAGE>{.id = 0x03020036, .name = "PLL Termination Voltage", .flags = ITEM_FLAG_ATTR_08,
                            .default_value = 25, .minimum = 0xFE013880, .step = 1000, .count = 101,
                            .args = RailOffsetRegister{.field_offset = 0x19A, .reg = 2}},
    ItemRow<C_GPIO_RAIL_VOLTAGE>{.id = 0x03020037, .name = "PCH Core Voltage", .flags = ITEM_FLAG_ATTR_08,
                                 .minimum = 0xFE014050, .step = 10000, .count = 2,
                                 .args = GpioRail{.field_offset = 0x219, .pad = 0x08000013}},
    ItemRow<C_GPIO_RAIL_VOLTAGE>{.id = 0x03020038, .name = "PCH 1.05V Primary Voltage",
                                 .flags = ITEM_FLAG_ATTR_08, .minimum = 0xFE019A28, .step = 10000, .count = 2,
                                 .args = GpioRail{.field_offset = 0x217, .pad = 0x08000015}},
    ItemRow<C_GPIO_RAIL_VOLTAGE>{.id = 0x03020039, .name = "PCH 1.8V Primary Voltage",
                                 .flags = ITEM_FLAG_ATTR_08, .minimum = 0xFE02BF20, .step = 10000, .count = 2,
                                 .args = GpioRail{.field_offset = 0x21B, .pad = 0x08110015}},
    ItemRow<VOLTAGE>{.id = 0x03020061, .name = "CPU Graphics Voltage", .flags = ITEM_FLAG_ATTR_08,
                     .minimum = 0x0000EA60, .step = 500, .count = 221, .args = kVrmGraphics},
};

// Taken from the catalogue that also sizes CpuSlots, so the ids need no separate list and cannot
// drift from the rows.
constexpr auto kCpuIds = CatalogueIds<kCpuCatalogue>();

}  // namespace

// Static storage starts out null, so a slot whose item has not been built yet reads as absent
// rather than as a stray pointer.
C_ITEM* CpuSlots[kCpuCatalogue.size()];

// The result can be null, so a caller must test it before use, as CpuGroupValue does.
C_ITEM* CpuGroupItem(uint32_t id) { return CatalogueSlot(kCpuIds, CpuSlots, id); }

// Reads another item of this group by id and returns only its value. The status is dropped, so an
// answer of 0 may be a true zero, an absent item or a read that stored nothing; a caller that must
// tell these apart should use CpuGroupItem and look at the status itself.
uint32_t CpuGroupValue(uint32_t id) {
  // Zeroed first because some items leave `value` as it came when they fail, C_AVX_OFFSET_ITEM
  // among them; the caller then gets 0 instead of an indeterminate number.
  ITEM_STATUS record = {};
  if (C_ITEM* item = CpuGroupItem(id)) item->GetItem(&record);
  return record.value;
}

// Must name the same CpuSlots that CpuGroupItem searches, otherwise the items would be built but
// lookups by id would find nothing. Both are template arguments, so the pairing is fixed at
// compile time.
ItemInitializer CpuGroupChain() { return ItemChain<kCpuCatalogue, CpuSlots>(); }
