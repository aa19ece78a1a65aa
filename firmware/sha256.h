// SHA-256 and HMAC-SHA-256 (FIPS 180-4, RFC 2104), for the capsule integrity tag that the
// virtual BIOS checks. Small and dependency-free; not constant-time, which a simulated
// firmware does not need.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace firmware {

using Digest = std::array<uint8_t, 32>;

class Sha256 {
 public:
  Sha256();
  void update(const void* data, size_t size);
  Digest finish();

 private:
  void block(const uint8_t* p);
  uint32_t h_[8];
  uint8_t buffer_[64];
  size_t buffered_ = 0;
  uint64_t length_ = 0;
};

// HMAC-SHA-256 over the concatenation of the parts.
class HmacSha256 {
 public:
  explicit HmacSha256(std::string_view key);
  void update(const void* data, size_t size) { inner_.update(data, size); }
  Digest finish();

 private:
  uint8_t key_block_[64];
  Sha256 inner_;
};

}  // namespace firmware
