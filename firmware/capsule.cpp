// Capsule header layout and the integrity tag.
#include "capsule.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "flash_layout.h"
#include "le_fields.h"

#if defined(BOARDKIT_LIBCRYPTO)
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#endif

namespace firmware {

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

#if defined(BOARDKIT_LIBCRYPTO)

// libcrypto's HMAC (hardware SHA where the CPU has it), fed the same parts as our own.
class TagMac {
 public:
  explicit TagMac(std::string_view key) {
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    ctx_ = mac ? EVP_MAC_CTX_new(mac) : nullptr;
    EVP_MAC_free(mac);
    char digest[] = "SHA256";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string("digest", digest, 0), OSSL_PARAM_construct_end()};
    if (!ctx_ || !EVP_MAC_init(ctx_, reinterpret_cast<const unsigned char*>(key.data()), key.size(), params))
      throw std::runtime_error("libcrypto: HMAC-SHA-256 is not available");
  }
  ~TagMac() { EVP_MAC_CTX_free(ctx_); }
  TagMac(const TagMac&) = delete;
  TagMac& operator=(const TagMac&) = delete;
  void update(const void* data, size_t size) { EVP_MAC_update(ctx_, static_cast<const unsigned char*>(data), size); }
  Digest finish() {
    Digest out{};
    size_t length = 0;
    if (!EVP_MAC_final(ctx_, out.data(), &length, out.size()) || length != out.size())
      throw std::runtime_error("libcrypto: HMAC-SHA-256 failed");
    return out;
  }

 private:
  EVP_MAC_CTX* ctx_ = nullptr;
};

#else

// The cross builds have no libcrypto: our own HMAC gives the same tag.
using TagMac = HmacSha256;

#endif

struct CapsuleTagStream::Mac : TagMac {
  explicit Mac(std::string_view key) : TagMac(key) {}
};

CapsuleTagStream::CapsuleTagStream(std::string_view key) : mac_(std::make_unique<Mac>(key)) {}
CapsuleTagStream::~CapsuleTagStream() = default;

void CapsuleTagStream::update(const uint8_t* piece, size_t size) {
  static const uint8_t kZero[kCapsuleTagSize] = {};
  const uint64_t tag_end = kCapsuleTagOffset + kCapsuleTagSize;
  // Up to three parts: before the tag, the tag's bytes (kept, taken as zero), after it.
  while (size) {
    size_t n;
    if (length_ < kCapsuleTagOffset) {
      n = size_t(std::min<uint64_t>(size, kCapsuleTagOffset - length_));
      mac_->update(piece, n);
    } else if (length_ < tag_end) {
      n = size_t(std::min<uint64_t>(size, tag_end - length_));
      std::memcpy(carried_ + (length_ - kCapsuleTagOffset), piece, n);
      mac_->update(kZero, n);
    } else {
      n = size;
      mac_->update(piece, n);
    }
    piece += n;
    size -= n;
    length_ += n;
  }
}

Digest CapsuleTagStream::tag() { return mac_->finish(); }

TagState CapsuleTagStream::check() {
  if (length_ < kCapsuleTagOffset + kCapsuleTagSize || std::memcmp(carried_, kCapsuleTagMagic, 8) != 0)
    return TagState::kMissing;
  Digest computed = tag();
  return std::memcmp(carried_ + 8, computed.data(), computed.size()) == 0 ? TagState::kValid
                                                                            : TagState::kMismatch;
}

Digest CapsuleTag(const uint8_t* capsule, size_t size, std::string_view key) {
  CapsuleTagStream stream(key);
  stream.update(capsule, size);
  return stream.tag();
}

std::vector<uint8_t> BuildCapsule(const std::vector<uint8_t>& rom, std::string_view key) {
  if (rom.size() != kFlashSize)
    throw std::invalid_argument("a ROM image is exactly 16 MiB (16777216 bytes)");
  std::vector<uint8_t> capsule(kCapsuleImageSize, 0);
  std::memcpy(capsule.data(), kCapsuleGuid.data(), 16);
  le::Put32(&capsule[16], kCapsuleHeaderSize);
  le::Put32(&capsule[20], kCapsuleFlags);
  le::Put32(&capsule[24], kCapsuleImageSize);
  le::Put16(&capsule[28], static_cast<uint16_t>(kCapsuleHeaderSize));
  std::memcpy(capsule.data() + kCapsuleHeaderSize, rom.data(), rom.size());
  Digest tag = CapsuleTag(capsule.data(), capsule.size(), key);
  std::memcpy(&capsule[kCapsuleTagOffset], kCapsuleTagMagic, 8);
  std::memcpy(&capsule[kCapsuleTagOffset + 8], tag.data(), tag.size());
  return capsule;
}

TagState CheckCapsuleTag(const uint8_t* capsule, size_t size, std::string_view key) {
  CapsuleTagStream stream(key);
  stream.update(capsule, size);
  return stream.check();
}

const char* TagStateName(TagState state) {
  switch (state) {
    case TagState::kValid: return "valid";
    case TagState::kMissing: return "missing";
    case TagState::kMismatch: return "mismatch";
  }
  return "?";
}

}  // namespace firmware
