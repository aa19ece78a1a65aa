// Group 0x03: the ids its items reach each other by, and the lookup of an item's slot.
//
// Items that work through other items of the group (the core selection and ratio items, the
// graphics ratio, "CPU L2 Voltage") call them directly through their slots, never through
// the host; CpuGroupItem answers the slot of an id (null before it is built, or when the
// arena ran out).
#pragma once

#include <cstdint>

#include "../framework/base_items.h"
#include "ratio_staging.h"

// Internal fields of "VARSTORE_OCMR_SETTINGS_AP_DATA_NAME".
constexpr uint32_t kIdPCoreCount = 0x0300FF20;
constexpr uint32_t kIdECoreCount = 0x0300FF21;
constexpr uint32_t kIdLowestECoreRatio = 0x0300FF23;
// The BIOS default ratio of performance core 0 to 7, in core order.
constexpr uint32_t kIdDefaultPCoreRatio[8] = {0x0300FF13, 0x0300FF14, 0x0300FF15, 0x0300FF16,
                                              0x0300FF17, 0x0300FF19, 0x0300FF1A, 0x0300FF1B};
// Internal fields of "VARSTORE_OCMR_SETTINGS_NAME".
constexpr uint32_t kIdPCoreRatioMode = 0x03FF0001;  // 2: apply the saved ratios at boot
constexpr uint32_t kIdECoreRatioMode = 0x03FF0011;
// The saved ratio of core 0 to 7, in core order: the catalogue's rows and the ratio items'
// commits both take their ids from here.
constexpr uint32_t kIdPCoreSavedRatio[kMaxCores] = {0x03FF0002, 0x03FF0003, 0x03FF0004, 0x03FF0005,
                                                    0x03FF0006, 0x03FF0007, 0x03FF0008, 0x03FF0009};
constexpr uint32_t kIdECoreSavedRatio[kMaxCores] = {0x03FF0012, 0x03FF0013, 0x03FF0014, 0x03FF0015,
                                                    0x03FF0016, 0x03FF0017, 0x03FF0018, 0x03FF0019};
constexpr uint32_t kIdSavedGraphicsRatio = 0x03FF0050;

// Public items other items use.
constexpr uint32_t kIdPCoreSelect = 0x030600F0;
constexpr uint32_t kIdECoreSelect = 0x030600F5;

C_ITEM* CpuGroupItem(uint32_t id);

// GetItem of a group item with a record of the caller's own; `value` starts at 0 and is
// left so when the item is missing.
uint32_t CpuGroupValue(uint32_t id);
