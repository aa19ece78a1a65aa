// Reading facts out of a 16 MiB flash image: the ROM-id, the ME version, the "BSA_" block,
// the records of the record store, the volumes' signatures.
//
// Every search is bounded by the image and every length read from it is checked, so a
// damaged or hostile image gives "not found", never a read past the buffer. Used by the
// virtual BIOS (pending capsules, carry-overs) and by the flash tool's `capsule info`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "firmware_image.h"

namespace firmware {

struct RomIdFacts {
  uint32_t guid_offset = 0;
  uint32_t offset = 0;  // of "$BOOTEFI$"
  std::string model, customer, platform;
  uint8_t byte11 = 0;
};

// The highest 8-byte aligned ROM-id GUID (never at offset 0), then "$BOOTEFI$" from there up.
std::optional<RomIdFacts> FindRomId(const uint8_t* image, size_t size);

// The version in the first "$MN2" of the first 128 KiB.
std::optional<MeVersion> FindMeVersion(const uint8_t* image, size_t size);

struct BsaFacts {
  uint32_t offset = 0;  // flash offset of "BSA_"
  uint32_t length = 0;  // data bytes from offset + 8
};
// The first "BSA_" inside FV_US_MAIN whose data lies wholly inside the region.
std::optional<BsaFacts> FindBsa(const uint8_t* image, size_t size);

struct RecordFacts {
  uint32_t offset = 0;  // flash offset of the record's tag
  uint32_t tag = 0;
  uint32_t size = 0;    // data bytes, before padding
  uint32_t span() const { return 8 + ((size + 3) & ~3u); }
};
struct RecordStoreFacts {
  std::vector<RecordFacts> records;
  bool well_formed = true;  // false: a record runs past the 16 KiB store
};
// The records from offset 8 up to the end tag 0xFFFFFFFF or the end of the store.
RecordStoreFacts WalkRecordStore(const uint8_t* image, size_t size);

// True when the region (by name) holds "_FVH" at offset 40.
bool HasVolumeSignature(const uint8_t* image, size_t size, const std::string& region);

// Text of a 4-character tag ("SICF"), non-printable bytes as '.'.
std::string TagText(uint32_t tag);

}  // namespace firmware
