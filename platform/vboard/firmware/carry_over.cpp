// The BIOS's carry-overs for a capsule it installs itself.
#include "carry_over.h"

#include <cstring>
#include <vector>

#include "flash_layout.h"
#include "image_facts.h"

namespace vboard::firmware {

// The block may sit at different offsets in the two images, so each is located on its own. The
// copy starts 8 bytes into it, which leaves the image's own first 8 bytes standing.
bool CarryOverBsa(const uint8_t* installed, uint8_t* image) {
  auto old_block = FindBsa(installed, kFlashSize);
  auto new_block = FindBsa(image, kFlashSize);
  if (!old_block || !new_block || old_block->length != new_block->length) return false;
  std::memmove(image + new_block->offset + 8, installed + old_block->offset + 8, old_block->length);
  return true;
}

bool MergeRecordStore(const uint8_t* installed, uint8_t* image) {
  RecordStoreFacts fresh = WalkRecordStore(image, kFlashSize);
  const RecordFacts* sicf = nullptr;
  for (const RecordFacts& r : fresh.records)
    if (r.tag == kSicfTag) {
      sicf = &r;
      break;
    }
  if (!sicf) return false;
  RecordStoreFacts old = WalkRecordStore(installed, kFlashSize);
  if (!old.well_formed) return false;
  // The store is assembled in a buffer of its own, so each early return leaves the image
  // untouched.
  std::vector<uint8_t> merged(kRecordStoreSize, 0xFF);
  std::memcpy(merged.data(), installed + kRecordStoreOffset, kRecordHeaderSize);
  uint32_t at = kRecordHeaderSize;
  auto append = [&](const uint8_t* source, const RecordFacts& r) {
    // `at` never passes kRecordStoreSize, so the subtraction cannot wrap; a record that fills the
    // store exactly still fits. Record offsets count from the start of the 16 MiB image, not of
    // the store.
    if (r.span() > kRecordStoreSize - at) return false;
    std::memcpy(merged.data() + at, source + r.offset, r.span());
    at += r.span();
    return true;
  };
  for (const RecordFacts& r : old.records)
    if (r.tag != kSicfTag && !append(installed, r)) return false;
  if (!append(image, *sicf)) return false;
  std::memcpy(image + kRecordStoreOffset, merged.data(), kRecordStoreSize);
  return true;
}

}  // namespace vboard::firmware
