// The update library's status codes, flag bits and caller classes, as the tool names them.
#pragma once

#include <cstdint>
#include <string>

namespace flashtool {

// "STATUS_SECURITY_FAILED" for 0x80001002; "UNKNOWN_STATUS" for a value not in the table.
const char* StatusName(uint32_t status);

struct FlagName {
  const char* name;  // as given to --flags
  uint32_t bit;
  const char* what;
};
inline constexpr FlagName kFlagNames[] = {
    {"no-identity-check", 0x00000008, "skip the ROM-id identity and intact checks"},
    {"direct-flash", 0x00000010, "the library writes the flash itself, whatever the caller id"},
    {"partial", 0x00000100, "keep every region except those the flags below select"},
    {"write-fv-backup", 0x00000400, "write FV_BACKUP whole instead of merging the record store"},
    {"clear-nvram", 0x00000800, "send ClearNV; write NVRAM and NVRAM_BACKUP also in a partial update"},
    {"write-fv-us-main", 0x00001000, "write FV_US_MAIN from the image, without the installed BSA_ block"},
    {"no-intact-check", 0x00002000, "in a partial update, skip the intact check"},
    {"set-ftm-active", 0x00008000, "set FTMActiveFlag after a successful update"},
};
inline constexpr uint32_t kFlagDirectFlash = 0x00000010;
inline constexpr uint32_t kFlagPartial = 0x00000100;
inline constexpr uint32_t kFlagWriteFvBackup = 0x00000400;
inline constexpr uint32_t kFlagClearNvram = 0x00000800;
inline constexpr uint32_t kFlagWriteFvUsMain = 0x00001000;
inline constexpr uint32_t kFlagCheckOnly = 0x80000000;

// "partial,clear-nvram" or one hex word ("0x900", "900"), names and hex words may be mixed
// with commas. Throws UsageError naming the unknown part.
uint32_t ParseFlags(const std::string& text);
// "partial,clear-nvram", "none", names for known bits and a hex word for the rest.
std::string FlagsText(uint32_t flags);

// A caller id: "0x0100" (hex) or "256" (decimal). Throws UsageError.
uint32_t ParseNumber(const std::string& text, const char* what);

// The library writes the flash itself for a direct-flash caller (bits 8-15 = 0x01 and low
// 16 bits not 0x0101) or with the direct-flash flag; caller id 0 makes it ignore the flags.
bool LibraryWritesFlash(uint32_t caller_id, uint32_t flags);
// What the library does with the flags it is given for this caller id.
inline uint32_t EffectiveFlags(uint32_t caller_id, uint32_t flags) { return caller_id == 0 ? 0 : flags; }

std::string Hex32(uint32_t value);

}  // namespace flashtool
