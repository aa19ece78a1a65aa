// The checked capsule's digests: one per 64 KiB chunk, as the chunks went to the BIOS.
#include "checked_capsule.h"

#include "../fwaccess/memory_routines.h"
#include "capsule_stage.h"
#include "region_table.h"
#include "sha256.h"

namespace {

constexpr uint32_t kChunk = 0x10000;  // the secure-flash data buffer's size
constexpr uint32_t kChunks = (kCapsuleImageSize + kChunk - 1) / kChunk;

struct CheckedCapsule {
  uint8_t digest[kChunks][kSha256Size];
  uint32_t store_begin;  // capsule offset of the record store
  uint32_t fed;          // bytes streamed so far
  uint32_t size;
  bool valid;
};

CheckedCapsule g_checked = {};

uint32_t ChunkSize(uint32_t index, uint32_t size) {
  const uint32_t at = index * kChunk;
  return size - at < kChunk ? size - at : kChunk;
}

bool ChunkMatches(const uint8_t* capsule, uint32_t index) {
  uint8_t digest[kSha256Size];
  Sha256Piece(capsule + index * kChunk, ChunkSize(index, g_checked.size), digest);
  return BytesEqual(digest, g_checked.digest[index], kSha256Size);
}

// The chunks the record store lies in.
uint32_t FirstStoreChunk() { return g_checked.store_begin / kChunk; }
uint32_t LastStoreChunk() { return (g_checked.store_begin + kRecordStoreSize - 1) / kChunk; }

}  // namespace

void BeginCheckedCapsule(uint32_t rom_offset) {
  g_checked.valid = false;
  g_checked.store_begin = rom_offset + kRecordStoreOffset;
  g_checked.fed = 0;
}

void FeedCheckedCapsule(const uint8_t* bytes, uint32_t size) {
  // The load sends whole chunks in order; anything else is not a capsule the digest knows.
  const uint32_t index = g_checked.fed / kChunk;
  if (g_checked.fed % kChunk != 0 || index >= kChunks || size > kChunk) {
    g_checked.fed = kCapsuleImageSize + 1;
    return;
  }
  Sha256Piece(bytes, size, g_checked.digest[index]);
  g_checked.fed += size;
}

void EndCheckedCapsule(bool complete, uint32_t size) {
  g_checked.size = size;
  g_checked.valid = complete && size == kCapsuleImageSize && g_checked.fed == size;
}

bool IsCheckedCapsule(const uint8_t* capsule, uint32_t size) {
  if (!g_checked.valid || capsule == nullptr || size != g_checked.size) return false;
  for (uint32_t index = 0; index < kChunks; ++index)
    if (!ChunkMatches(capsule, index)) return false;
  return true;
}

bool RecordStoreIsChecked(const uint8_t* capsule) {
  if (!g_checked.valid) return false;
  for (uint32_t index = FirstStoreChunk(); index <= LastStoreChunk(); ++index)
    if (!ChunkMatches(capsule, index)) g_checked.valid = false;
  return g_checked.valid;
}

void RenewCheckedRecordStore(const uint8_t* capsule) {
  if (!g_checked.valid) return;
  for (uint32_t index = FirstStoreChunk(); index <= LastStoreChunk(); ++index)
    Sha256Piece(capsule + index * kChunk, ChunkSize(index, g_checked.size), g_checked.digest[index]);
}
