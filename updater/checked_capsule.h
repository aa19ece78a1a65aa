// What the library remembers of the capsule its last check loaded into the BIOS: a SHA-256
// digest (sha256.h, Sha256Piece) of each 64 KiB chunk as it went to the BIOS, taken from the
// secure-flash data buffer while the check streams the capsule. A real update in which the
// library writes the flash writes the caller's buffer only if it still holds those bytes:
// the BIOS verified its copy, not the buffer.
//
// The check itself changes the buffer in one place, the record store it merges with the
// installed records. The merge takes the image's "SICF" record only while the chunks of the
// store still hold the bytes that were loaded (otherwise the checked capsule is forgotten),
// and their digests are then renewed over the store as the merge left it.
#pragma once

#include <cstdint>

// A check begins to load `capsule`, whose ROM image starts at `rom_offset`: the digest of the
// previous check is forgotten.
void BeginCheckedCapsule(uint32_t rom_offset);
// The next `size` bytes of the capsule, in order, as the BIOS receives them.
void FeedCheckedCapsule(const uint8_t* bytes, uint32_t size);
// The whole capsule of `size` bytes went to the BIOS (false: the load broke off). The digest
// counts only a capsule of kCapsuleImageSize bytes sent in whole chunks from offset 0.
void EndCheckedCapsule(bool complete, uint32_t size);

// The caller's buffer holds the capsule the last check loaded, as the check left it.
bool IsCheckedCapsule(const uint8_t* capsule, uint32_t size);

// The check's record-store merge: whether the image's store still holds the loaded bytes
// (if not, the checked capsule is forgotten), and the store's digest renewed after the merge.
bool RecordStoreIsChecked(const uint8_t* capsule);
void RenewCheckedRecordStore(const uint8_t* capsule);
