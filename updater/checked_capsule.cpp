// The checked capsule's digests: one over the capsule without its record store, one over the
// record store.
#include "checked_capsule.h"

#include "../fwaccess/memory_routines.h"
#include "region_table.h"
#include "sha256.h"

namespace {

struct CheckedCapsule {
  Sha256 body;   // the capsule without the record store, while it streams
  Sha256 store;  // the record store, while it streams
  uint32_t store_begin;  // capsule offset of the record store
  uint32_t fed;
  uint32_t size;
  uint8_t body_digest[kSha256Size];
  uint8_t store_digest[kSha256Size];
  bool valid;
};

CheckedCapsule g_checked = {};

// Feeds the capsule bytes [at, at + size) to the two digests they belong to.
void FeedParts(Sha256& body, Sha256& store, uint32_t store_begin, uint32_t at,
               const uint8_t* bytes, uint32_t size) {
  const uint64_t store_end = uint64_t(store_begin) + kRecordStoreSize;
  while (size > 0) {
    uint32_t n = size;
    Sha256* to = &body;
    if (at < store_begin) {
      if (uint64_t(at) + n > store_begin) n = store_begin - at;
    } else if (at < store_end) {
      to = &store;
      if (uint64_t(at) + n > store_end) n = uint32_t(store_end - at);
    }
    Sha256Feed(*to, bytes, n);
    at += n;
    bytes += n;
    size -= n;
  }
}

void DigestOf(const uint8_t* capsule, uint32_t size, uint8_t body[kSha256Size],
              uint8_t store[kSha256Size]) {
  Sha256 b, s;
  Sha256Begin(b);
  Sha256Begin(s);
  FeedParts(b, s, g_checked.store_begin, 0, capsule, size);
  Sha256End(b, body);
  Sha256End(s, store);
}

uint8_t* StoreOf(const uint8_t* capsule) {
  return const_cast<uint8_t*>(capsule) + g_checked.store_begin;
}

}  // namespace

void BeginCheckedCapsule(uint32_t rom_offset) {
  g_checked.valid = false;
  g_checked.store_begin = rom_offset + kRecordStoreOffset;
  g_checked.fed = 0;
  Sha256Begin(g_checked.body);
  Sha256Begin(g_checked.store);
}

void FeedCheckedCapsule(const uint8_t* bytes, uint32_t size) {
  FeedParts(g_checked.body, g_checked.store, g_checked.store_begin, g_checked.fed, bytes, size);
  g_checked.fed += size;
}

void EndCheckedCapsule(bool complete, uint32_t size) {
  g_checked.valid = complete && g_checked.fed == size;
  g_checked.size = size;
  Sha256End(g_checked.body, g_checked.body_digest);
  Sha256End(g_checked.store, g_checked.store_digest);
}

bool IsCheckedCapsule(const uint8_t* capsule, uint32_t size) {
  if (!g_checked.valid || capsule == nullptr || size != g_checked.size) return false;
  uint8_t body[kSha256Size], store[kSha256Size];
  DigestOf(capsule, size, body, store);
  return BytesEqual(body, g_checked.body_digest, kSha256Size) &&
         BytesEqual(store, g_checked.store_digest, kSha256Size);
}

bool RecordStoreIsChecked(const uint8_t* capsule) {
  if (!g_checked.valid) return false;
  Sha256 sha;
  Sha256Begin(sha);
  Sha256Feed(sha, StoreOf(capsule), kRecordStoreSize);
  uint8_t store[kSha256Size];
  Sha256End(sha, store);
  if (!BytesEqual(store, g_checked.store_digest, kSha256Size)) g_checked.valid = false;
  return g_checked.valid;
}

void RenewCheckedRecordStore(const uint8_t* capsule) {
  if (!g_checked.valid) return;
  Sha256 sha;
  Sha256Begin(sha);
  Sha256Feed(sha, StoreOf(capsule), kRecordStoreSize);
  Sha256End(sha, g_checked.store_digest);
}
