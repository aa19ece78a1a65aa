// The board's flash layout: fifteen regions of the 16 MiB SPI flash, and the fixed places
// inside them that the update works with.
//
// Regions are found by exact, case-sensitive name; the first equal entry wins. Names the
// update procedure asks for but this board does not have ("FV_RESERVED",
// "FV_BB_AFTER_MEMORY") are simply not found.
#pragma once

#include <cstdint>

struct FlashRegion {
  char name[32];
  uint32_t offset;
  uint32_t size;
};

inline constexpr FlashRegion kRegionTable[] = {
    {"ME", 0x000000, 0x500000},
    {"NVRAM", 0x500000, 0x030000},
    {"NVRAM_BACKUP", 0x530000, 0x030000},
    {"FV_BACKUP", 0x560000, 0x010000},
    {"FV_EVENT_LOG", 0x570000, 0x010000},
    {"IGD", 0x580000, 0x010000},
    {"FV_DATA", 0x590000, 0x100000},
    {"FV_US_MAIN", 0x690000, 0x040000},
    {"FV_MAIN", 0x6D0000, 0x5F0000},
    {"FV_US_MR_ROM", 0xCC0000, 0x010000},
    {"FV_BB_AFTER_MEMORY_WRAPPER", 0xCD0000, 0x0C0000},
    {"FV_FSP_S", 0xD90000, 0x080000},
    {"FV_FSP_M", 0xE10000, 0x0E0000},
    {"FV_FSP_T", 0xEF0000, 0x010000},
    {"FV_BB", 0xF00000, 0x100000},
};
inline constexpr uint32_t kRegionCount = sizeof(kRegionTable) / sizeof(kRegionTable[0]);

constexpr uint32_t kFlashSize = 0x01000000;
constexpr uint32_t kFlashBlockSize = 4096;
// A firmware volume keeps its signature "_FVH" at offset 40 of its header.
constexpr uint32_t kFvSignatureOffset = 40;
// The record store: 16 KiB inside FV_BACKUP.
constexpr uint32_t kRecordStoreOffset = 0x564000;
constexpr uint32_t kRecordStoreSize = 0x4000;

// The region of that name, or null.
const FlashRegion* FindRegion(const char* name);
// Number of 4 KiB blocks a range of `size` bytes takes (a remainder counts as a block).
constexpr uint32_t BlocksIn(uint32_t size) {
  return size / kFlashBlockSize + (size % kFlashBlockSize != 0 ? 1 : 0);
}
