// SHA-256, freestanding: the digest the library keeps of the capsule its check loaded.
//
// The block function uses the processor's SHA extensions where it has them (checked once
// with CPUID) and portable code otherwise; both give the same digest.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t kSha256Size = 32;

struct Sha256 {
  uint32_t state[8];
  uint8_t pending[64];  // bytes of an unfinished block
  uint32_t pending_size;
  uint64_t total;
};

void Sha256Begin(Sha256& sha);
void Sha256Feed(Sha256& sha, const uint8_t* data, size_t size);
void Sha256End(Sha256& sha, uint8_t digest[kSha256Size]);

// The digest of a piece hashed as four lanes side by side, for speed: SHA-256 over the
// SHA-256 digests of its four quarters (each a multiple of 64 bytes) and of what is left.
void Sha256Piece(const uint8_t* data, size_t size, uint8_t digest[kSha256Size]);

// For the tests: force the portable block function (true) or the processor's (false, where it
// has the SHA extensions). Answers whether the processor's is in use afterwards.
bool Sha256UsePortable(bool portable);
