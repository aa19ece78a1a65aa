// What an update with a given flag word writes, by the update library's own rules, so that
// the tool can say so before it asks and check it afterwards.
//
// The library writes region by region: every region but ME, FV_EVENT_LOG and IGD in a full
// update; in a partial one (flag "partial") only NVRAM and NVRAM_BACKUP with "clear-nvram"
// and FV_US_MAIN with "write-fv-us-main". FV_BACKUP is written whole only with
// "write-fv-backup"; otherwise only its record store, merged: the installed records but SICF
// are carried over. In FV_US_MAIN the installed "BSA_" data is carried over unless
// "write-fv-us-main". What is carried over is the board's own data and never compared.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace flashtool {

// The BIOS part of the flash, from the end of the ME region up: all the library reads back
// (FLUP_get_bios_image) or writes.
constexpr uint32_t kBiosPartStart = 0x500000;

// A range of flash offsets.
struct Span {
  uint32_t offset;
  uint32_t size;
};

enum class RegionFate {
  kWritten,       // written from the capsule's image
  kKept,          // left as installed
  kStoreMerged,   // FV_BACKUP: only the record store, merged with the installed records
};

struct RegionPlan {
  std::string_view name;
  Span span;
  RegionFate fate;
  // The parts of a written region whose installed bytes the library carries over (the
  // record store of a merged FV_BACKUP, the BSA_ data in FV_US_MAIN).
  std::vector<Span> carried_over;
  bool differs = false;  // the capsule's bytes differ from the installed ones (carry-overs excepted)
};

// The flags as the library applies them (caller id 0 makes it ignore them).
struct UpdateScope {
  std::vector<RegionPlan> regions;  // in flash order
  // The flash ranges the update is meant to leave equal to the capsule's image.
  std::vector<Span> compared() const;
};

// The regions of a 16 MiB flash and what an update with `flags` does to each. `installed`
// and `image` are 16 MiB each; they decide the carry-overs and `differs`.
UpdateScope PlanUpdate(uint32_t flags, const uint8_t* installed, const uint8_t* image);


// The name of the region holding `offset` ("?" past the flash).
std::string RegionName(uint32_t offset);

}  // namespace flashtool
