// Capsule header layout and the integrity tag.
#include "capsule.h"

#include <cstring>
#include <stdexcept>

#include "flash_layout.h"
#include "../le_fields.h"

namespace vboard::firmware {

namespace {



}  // namespace

// Only the 30 bytes up to the end of the 16-bit ROM offset are read, so a shorter buffer gives
// nullopt. A wrong GUID still returns a header, with guid_ok false, and the sizes come back as
// stored, not compared with `size`.
std::optional<CapsuleHeader> ReadCapsuleHeader(const uint8_t* data, size_t size) {
  if (size < 30) return std::nullopt;
  CapsuleHeader h;
  h.guid_ok = std::memcmp(data, kCapsuleGuid.data(), 16) == 0;
  h.header_size = le::Get32(data + 16);
  h.flags = le::Get32(data + 20);
  h.image_size = le::Get32(data + 24);
  h.rom_offset = static_cast<uint16_t>(data[28] | data[29] << 8);
  return h;
}

// The tag field counts as zeros whatever it holds, so the digest comes out the same before
// BuildCapsule fills the field and when CheckCapsuleTag later reads it filled.
Digest CapsuleTag(const uint8_t* capsule, size_t size, std::string_view key) {
  HmacSha256 mac(key);
  static const uint8_t kZero[kCapsuleTagSize] = {};
  size_t tag_end = kCapsuleTagOffset + kCapsuleTagSize;
  if (size <= kCapsuleTagOffset) {
    mac.update(capsule, size);
  } else {
    mac.update(capsule, kCapsuleTagOffset);
    // A capsule that ends inside the tag field gets zeros only for the bytes it has there, so the
    // MAC covers exactly `size` bytes.
    size_t covered = size < tag_end ? size - kCapsuleTagOffset : kCapsuleTagSize;
    mac.update(kZero, covered);
    if (size > tag_end) mac.update(capsule + tag_end, size - tag_end);
  }
  return mac.finish();
}

std::vector<uint8_t> BuildCapsule(const std::vector<uint8_t>& rom, std::string_view key) {
  if (rom.size() != kFlashSize)
    throw std::invalid_argument("a ROM image is exactly 16 MiB (16777216 bytes)");
  std::vector<uint8_t> capsule(kCapsuleImageSize, 0);
  std::memcpy(capsule.data(), kCapsuleGuid.data(), 16);
  le::Put32(&capsule[16], kCapsuleHeaderSize);
  le::Put32(&capsule[20], kCapsuleFlags);
  le::Put32(&capsule[24], kCapsuleImageSize);
  capsule[28] = static_cast<uint8_t>(kCapsuleHeaderSize);
  capsule[29] = static_cast<uint8_t>(kCapsuleHeaderSize >> 8);
  std::memcpy(capsule.data() + kCapsuleHeaderSize, rom.data(), rom.size());
  // Header and ROM must be in place by now, since the digest covers them.
  Digest tag = CapsuleTag(capsule.data(), capsule.size(), key);
  std::memcpy(&capsule[kCapsuleTagOffset], kCapsuleTagMagic, 8);
  std::memcpy(&capsule[kCapsuleTagOffset + 8], tag.data(), tag.size());
  return capsule;
}

// The length test comes first because the magic and digest are read at fixed offsets. kMismatch
// therefore means that a tag is present but does not fit these bytes and this key.
TagState CheckCapsuleTag(const uint8_t* capsule, size_t size, std::string_view key) {
  if (size < kCapsuleTagOffset + kCapsuleTagSize ||
      std::memcmp(capsule + kCapsuleTagOffset, kCapsuleTagMagic, 8) != 0)
    return TagState::kMissing;
  Digest tag = CapsuleTag(capsule, size, key);
  return std::memcmp(capsule + kCapsuleTagOffset + 8, tag.data(), tag.size()) == 0
             ? TagState::kValid
             : TagState::kMismatch;
}

const char* TagStateName(TagState state) {
  switch (state) {
    case TagState::kValid: return "valid";
    case TagState::kMissing: return "missing";
    case TagState::kMismatch: return "mismatch";
  }
  return "?";
}

}  // namespace vboard::firmware
