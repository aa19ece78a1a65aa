// The BIOS capsule file of this board and its integrity tag.
//
// A capsule is a 4 KiB header followed by the 16 MiB ROM image (flash contents byte for
// byte). The header starts as a UEFI capsule header (GUID, header size, flags, image size
// including the header) followed by the 16-bit offset of the ROM image at 28. The update
// library reads only bytes 0 to 29 of it.
//
// The virtual BIOS accepts a capsule only when it carries this board's integrity tag: at
// header offset 0x100 the magic "$CAPTAG$" and an HMAC-SHA-256, under the board's capsule
// key, of the whole capsule with those 40 bytes taken as zero. `flashtool capsule build`
// writes it, so any byte changed after the build makes the BIOS refuse the capsule.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sha256.h"

namespace firmware {

// {4A3CA68B-7723-48FB-803D-578CC1FEC44D}
inline constexpr std::array<uint8_t, 16> kCapsuleGuid = {0x8B, 0xA6, 0x3C, 0x4A, 0x23, 0x77,
                                                         0xFB, 0x48, 0x80, 0x3D, 0x57, 0x8C,
                                                         0xC1, 0xFE, 0xC4, 0x4D};
constexpr uint32_t kCapsuleHeaderSize = 0x1000;
constexpr uint32_t kCapsuleImageSize = 0x01001000;  // header plus the 16 MiB ROM image
// CAPSULE_FLAGS_PERSIST_ACROSS_RESET | CAPSULE_FLAGS_INITIATE_RESET
constexpr uint32_t kCapsuleFlags = 0x00050000;
constexpr uint32_t kCapsuleTagOffset = 0x100;
constexpr uint32_t kCapsuleTagSize = 40;  // 8-byte magic, 32-byte HMAC
inline constexpr char kCapsuleTagMagic[9] = "$CAPTAG$";
// The key of the built-in board; a profile may name another ("secure_flash/key").
inline constexpr std::string_view kDefaultCapsuleKey = "QV-N215L-T3-K8/R7314 capsule key 1";

struct CapsuleHeader {
  bool guid_ok = false;
  uint32_t header_size = 0;
  uint32_t flags = 0;
  uint32_t image_size = 0;
  uint16_t rom_offset = 0;
};

// The first 30 bytes as the library reads them; null when fewer than 30 bytes are given.
std::optional<CapsuleHeader> ReadCapsuleHeader(const uint8_t* data, size_t size);

// A capsule of the 16 MiB ROM image, tagged with `key`. Throws std::invalid_argument when
// the ROM is not 16 MiB.
std::vector<uint8_t> BuildCapsule(const std::vector<uint8_t>& rom, std::string_view key);

// The tag a capsule of these bytes should carry (tag bytes taken as zero).
Digest CapsuleTag(const uint8_t* capsule, size_t size, std::string_view key);

enum class TagState { kValid, kMissing, kMismatch };
TagState CheckCapsuleTag(const uint8_t* capsule, size_t size, std::string_view key);
const char* TagStateName(TagState state);

// The tag of a capsule that arrives in pieces, in order and of any sizes: what CapsuleTag
// and CheckCapsuleTag compute over the concatenation, without the whole capsule in memory.
// The tag bytes the capsule carries are kept as they pass; finish at most once.
class CapsuleTagStream {
 public:
  explicit CapsuleTagStream(std::string_view key);
  ~CapsuleTagStream();
  CapsuleTagStream(const CapsuleTagStream&) = delete;
  CapsuleTagStream& operator=(const CapsuleTagStream&) = delete;

  void update(const uint8_t* piece, size_t size);
  // The tag the bytes so far should carry (CapsuleTag).
  Digest tag();
  // The bytes so far against the tag they carry (CheckCapsuleTag).
  TagState check();

 private:
  struct Mac;
  std::unique_ptr<Mac> mac_;
  uint64_t length_ = 0;
  uint8_t carried_[kCapsuleTagSize] = {};  // header bytes 0x100-0x127 as they arrived
};

}  // namespace firmware
