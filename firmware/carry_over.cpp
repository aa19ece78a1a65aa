// The BIOS's carry-overs for a capsule it installs itself.
#include "carry_over.h"

#include <cstring>
#include <vector>

#include "flash_layout.h"
#include "image_facts.h"

namespace firmware {

std::optional<BsaCarry> FindBsaCarry(const uint8_t* installed, const uint8_t* image) {
  auto old_block = FindBsa(installed, kFlashSize);
  auto new_block = FindBsa(image, kFlashSize);
  if (!old_block || !new_block || old_block->length != new_block->length) return std::nullopt;
  return BsaCarry{old_block->offset + 8, new_block->offset + 8, old_block->length};
}

bool CarryOverBsa(const uint8_t* installed, uint8_t* image) {
  const std::optional<BsaCarry> carry = FindBsaCarry(installed, image);
  if (!carry) return false;
  std::memmove(image + carry->to, installed + carry->from, carry->length);
  return true;
}

bool MergedRecordStore(const uint8_t* installed, const uint8_t* image, uint8_t* store) {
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
  std::memset(store, 0xFF, kRecordStoreSize);
  std::memcpy(store, installed + kRecordStoreOffset, kRecordHeaderSize);
  uint32_t at = kRecordHeaderSize;
  auto append = [&](const uint8_t* source, const RecordFacts& r) {
    if (r.span() > kRecordStoreSize - at) return false;
    std::memcpy(store + at, source + r.offset, r.span());
    at += r.span();
    return true;
  };
  for (const RecordFacts& r : old.records)
    if (r.tag != kSicfTag && !append(installed, r)) return false;
  return append(image, *sicf);
}

bool MergeRecordStore(const uint8_t* installed, uint8_t* image) {
  // Merged aside first: the image's SICF record is read from the store being replaced.
  std::vector<uint8_t> merged(kRecordStoreSize);
  if (!MergedRecordStore(installed, image, merged.data())) return false;
  std::memcpy(image + kRecordStoreOffset, merged.data(), kRecordStoreSize);
  return true;
}

}  // namespace firmware
