// The board's SPI flash as its firmware lays it out: the 16 MiB part, its 4 KiB erase
// sectors, the fifteen regions of the BIOS's flash map and the fixed places inside them
// (firmware-volume signature, ROM-id, record store, ME manifest).
//
// This is the firmware's own copy of the map. The image generator (firmware_image.h), the
// carry-overs the BIOS applies when it installs a capsule itself (carry_over.h) and the
// device models use it; the update library keeps its own table.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "le_fields.h"

namespace firmware {

constexpr uint32_t kFlashSize = 0x01000000;
constexpr uint32_t kSectorSize = 0x1000;
// The flash appears at the top of the 4 GiB physical space.
constexpr uint64_t kFlashWindowBase = 0xFF000000;

enum class RegionKind : uint8_t {
  kDescriptorAndMe,  // flash descriptor and Intel ME firmware, no firmware volume
  kNvram,            // a firmware volume holding a variable store
  kVolume,           // an ordinary firmware volume
  kRaw,              // raw data (the graphics option ROM)
};

struct FlashRegion {
  std::string_view name;
  uint32_t offset;
  uint32_t size;
  RegionKind kind;
  bool ext_header;  // the volume carries an extended header (changes the read-back skip)
};

inline constexpr std::array<FlashRegion, 15> kRegions = {{
    {"ME", 0x000000, 0x500000, RegionKind::kDescriptorAndMe, false},
    {"NVRAM", 0x500000, 0x030000, RegionKind::kNvram, false},
    {"NVRAM_BACKUP", 0x530000, 0x030000, RegionKind::kNvram, false},
    {"FV_BACKUP", 0x560000, 0x010000, RegionKind::kVolume, false},
    {"FV_EVENT_LOG", 0x570000, 0x010000, RegionKind::kVolume, false},
    {"IGD", 0x580000, 0x010000, RegionKind::kRaw, false},
    {"FV_DATA", 0x590000, 0x100000, RegionKind::kVolume, true},
    {"FV_US_MAIN", 0x690000, 0x040000, RegionKind::kVolume, true},
    {"FV_MAIN", 0x6D0000, 0x5F0000, RegionKind::kVolume, true},
    {"FV_US_MR_ROM", 0xCC0000, 0x010000, RegionKind::kVolume, false},
    {"FV_BB_AFTER_MEMORY_WRAPPER", 0xCD0000, 0x0C0000, RegionKind::kVolume, true},
    {"FV_FSP_S", 0xD90000, 0x080000, RegionKind::kVolume, false},
    {"FV_FSP_M", 0xE10000, 0x0E0000, RegionKind::kVolume, false},
    {"FV_FSP_T", 0xEF0000, 0x010000, RegionKind::kVolume, false},
    {"FV_BB", 0xF00000, 0x100000, RegionKind::kVolume, true},
}};

// The region of that name (exact, case-sensitive), or null.
constexpr const FlashRegion* FindRegion(std::string_view name) {
  for (const FlashRegion& r : kRegions)
    if (r.name == name) return &r;
  return nullptr;
}

// The region holding flash offset `offset`, or null past the end.
constexpr const FlashRegion* RegionAt(uint32_t offset) {
  for (const FlashRegion& r : kRegions)
    if (offset >= r.offset && offset - r.offset < r.size) return &r;
  return nullptr;
}

// UEFI firmware-volume header fields (EFI_FIRMWARE_VOLUME_HEADER).
constexpr uint32_t kFvSignatureOffset = 40;     // "_FVH"
constexpr uint32_t kFvHeaderLengthOffset = 48;  // 16-bit
constexpr uint32_t kFvChecksumOffset = 50;      // 16-bit, header words sum to 0
constexpr uint32_t kFvExtHeaderOffset = 52;     // 16-bit, 0 when there is none
constexpr uint32_t kFvHeaderLength = 0x48;      // with a two-entry block map
constexpr uint32_t kFvExtHeaderAt = 0x60;       // where our volumes put the extended header
constexpr uint32_t kFvExtHeaderSize = 0x14;     // FvName GUID and the size field

// The record store: 16 KiB inside FV_BACKUP, an 8-byte header and tagged records.
constexpr uint32_t kRecordStoreOffset = 0x564000;
constexpr uint32_t kRecordStoreSize = 0x4000;
constexpr uint32_t kRecordHeaderSize = 8;
constexpr uint32_t kRecordEndTag = 0xFFFFFFFF;
constexpr uint32_t TagOf(const char (&text)[5]) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(text[0]), static_cast<uint8_t>(text[1]),
                            static_cast<uint8_t>(text[2]), static_cast<uint8_t>(text[3])};
  return le::Get32(bytes);
}
constexpr uint32_t kSicfTag = TagOf("SICF");  // 0x46434953

// The ROM-id: a GUID at an 8-byte aligned place high in the flash, "$BOOTEFI$" after it.
// {4CC14F19-C626-4AB6-9DEA-CA6C01FD10CD}
inline constexpr std::array<uint8_t, 16> kRomIdGuid = {0x19, 0x4F, 0xC1, 0x4C, 0x26, 0xC6,
                                                       0xB6, 0x4A, 0x9D, 0xEA, 0xCA, 0x6C,
                                                       0x01, 0xFD, 0x10, 0xCD};
constexpr uint32_t kRomIdSize = 157;
constexpr uint32_t kRomIdByte11 = 11;
constexpr uint32_t kRomIdModel = 14;     // NUL-terminated, up to 60 bytes
constexpr uint32_t kRomIdCustomer = 74;  // NUL-terminated, up to 32 bytes
constexpr uint32_t kRomIdPlatform = 106; // exactly 5 bytes
constexpr uint32_t kRomIdModelField = kRomIdCustomer - kRomIdModel;
constexpr uint32_t kRomIdCustomerField = kRomIdPlatform - kRomIdCustomer;

// The ME firmware's manifest "$MN2": major, minor, hotfix, build as 16-bit values at +8..+14.
// The BIOS looks for it in the first 128 KiB.
constexpr uint32_t kMeManifestSearch = 0x20000;

}  // namespace firmware
