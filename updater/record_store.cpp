// Record store walk and merge.
#include "record_store.h"

#include "../fwaccess/memory_routines.h"
#include "../fwaccess/le_fields.h"
#include "phys_buffer.h"
#include "region_table.h"

namespace {

// Builds a merged record store in a scratch buffer and copies it over the image's store only once
// complete. RecordSpan checks each record's bounds for both walks, and Append guards the output.
// The image is searched first, so a missing "SICF" costs no allocation.
constexpr uint32_t kStoreHeader = 8;
constexpr uint32_t kRecordHead = 8;  // tag, size
constexpr uint32_t kEndTag = 0xFFFFFFFF;

// One step of the walk from `offset`. Answers the record's whole span (head plus padded
// data), 0 at the end of the list, or -1 when the record does not fit in the block.
int64_t RecordSpan(const uint8_t* store, uint32_t offset, uint32_t* tag) {
  if (offset >= kRecordStoreSize) return 0;
  if (offset + 4 > kRecordStoreSize) return -1;
  *tag = LoadLe32(store + offset);
  if (*tag == kEndTag) return 0;
  if (offset + kRecordHead > kRecordStoreSize) return -1;
  const uint64_t size = LoadLe32(store + offset + 4);
  // A size of 5 is padded to 8 and gives a span of 16. In 64 bits a size near 0xFFFFFFFF cannot
  // wrap to a small span.
  const uint64_t span = kRecordHead + ((size + 3) & ~uint64_t(3));
  if (offset + span > kRecordStoreSize) return -1;
  return int64_t(span);
}

bool Append(uint8_t* out, uint32_t* position, const uint8_t* record, uint32_t span) {
  if (*position + uint64_t(span) > kRecordStoreSize) return false;
  CopyBytes(out + *position, record, span);
  *position += span;
  return true;
}

}  // namespace

bool MergeRecordStore(const uint8_t* installed, uint8_t* rom_image) {
  const uint32_t sicf = Tag4("SICF");
  uint8_t* image_store = rom_image + kRecordStoreOffset;
  const uint8_t* installed_store = installed + kRecordStoreOffset;

  int64_t sicf_at = -1, sicf_span = 0;
  for (uint32_t offset = kStoreHeader, tag = 0;;) {
    const int64_t span = RecordSpan(image_store, offset, &tag);
    // A record that does not fit also stops the search, so a "SICF" behind it is not found.
    if (span <= 0) break;
    if (tag == sicf) {
      sicf_at = offset;
      sicf_span = span;
      break;
    }
    offset += uint32_t(span);
  }
  if (sicf_at < 0) return false;

  PhysBuffer scratch;
  if (!AllocatePhysBuffer(scratch, kRecordStoreSize, false)) return false;
  uint8_t* out = scratch.view;
  // The 0xFF fill also supplies the end tag after the last merged record.
  FillBytes(out, 0xFF, kRecordStoreSize);
  CopyBytes(out, installed_store, kStoreHeader);
  uint32_t position = kStoreHeader;
  bool ok = true;
  for (uint32_t offset = kStoreHeader, tag = 0;;) {
    const int64_t span = RecordSpan(installed_store, offset, &tag);
    if (span == 0) break;
    if (span < 0) {
      ok = false;
      break;
    }
    // Every installed "SICF" is dropped, so the result holds exactly one, appended last.
    if (tag != sicf && !Append(out, &position, installed_store + offset, uint32_t(span))) {
      ok = false;
      break;
    }
    offset += uint32_t(span);
  }
  ok = ok && Append(out, &position, image_store + sicf_at, uint32_t(sicf_span));
  // Copying last keeps the image unchanged when an earlier step fails.
  if (ok) CopyBytes(image_store, out, kRecordStoreSize);
  ReleasePhysBuffer(scratch);
  return ok;
}
