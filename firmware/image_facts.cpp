// Bounded searches over a flash image.
#include "image_facts.h"

#include <cstring>

#include "flash_layout.h"
#include "le_fields.h"

namespace firmware {

namespace {

// Text up to its terminator inside [p, p + field).
std::string FieldText(const uint8_t* p, size_t field) {
  size_t n = 0;
  while (n < field && p[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

std::optional<size_t> Find(const uint8_t* data, size_t begin, size_t end, const char* marker,
                           size_t length) {
  if (end < length) return std::nullopt;
  for (size_t i = begin; i + length <= end; ++i)
    if (std::memcmp(data + i, marker, length) == 0) return i;
  return std::nullopt;
}

}  // namespace

std::optional<RomIdFacts> FindRomId(const uint8_t* image, size_t size) {
  if (size < 16 + kRomIdSize) return std::nullopt;
  size_t p = (size - 16) & ~size_t{7};
  for (;; p -= 8) {
    if (std::memcmp(image + p, kRomIdGuid.data(), 16) == 0) break;
    if (p < 8) return std::nullopt;
  }
  if (p == 0) return std::nullopt;
  auto at = Find(image, p, size, "$BOOTEFI$", 9);
  if (!at || *at + kRomIdSize > size) return std::nullopt;
  const uint8_t* id = image + *at;
  RomIdFacts facts;
  facts.guid_offset = static_cast<uint32_t>(p);
  facts.offset = static_cast<uint32_t>(*at);
  facts.byte11 = id[kRomIdByte11];
  facts.model = FieldText(id + kRomIdModel, kRomIdModelField);
  facts.customer = FieldText(id + kRomIdCustomer, kRomIdCustomerField);
  facts.platform = std::string(reinterpret_cast<const char*>(id + kRomIdPlatform), 5);
  return facts;
}

std::optional<MeVersion> FindMeVersion(const uint8_t* image, size_t size) {
  size_t end = size < kMeManifestSearch ? size : kMeManifestSearch;
  auto at = Find(image, 0, end, "$MN2", 4);
  if (!at || *at + 16 > size) return std::nullopt;
  const uint8_t* m = image + *at;
  return MeVersion{le::Get16(m + 8), le::Get16(m + 10), le::Get16(m + 12), le::Get16(m + 14)};
}

std::optional<BsaFacts> FindBsa(const uint8_t* image, size_t size) {
  const FlashRegion* r = FindRegion("FV_US_MAIN");
  if (!r || size < static_cast<size_t>(r->offset) + r->size) return std::nullopt;
  auto at = Find(image, r->offset, r->offset + r->size, "BSA_", 4);
  if (!at) return std::nullopt;
  size_t end = static_cast<size_t>(r->offset) + r->size;
  if (*at + 8 > end) return std::nullopt;
  uint32_t length = le::Get32(image + *at + 4);
  if (length > end - (*at + 8)) return std::nullopt;
  return BsaFacts{static_cast<uint32_t>(*at), length};
}

RecordStoreFacts WalkRecordStore(const uint8_t* image, size_t size) {
  RecordStoreFacts facts;
  if (size < static_cast<size_t>(kRecordStoreOffset) + kRecordStoreSize) {
    facts.well_formed = false;
    return facts;
  }
  const uint8_t* store = image + kRecordStoreOffset;
  uint32_t at = kRecordHeaderSize;
  while (at + 8 <= kRecordStoreSize) {
    uint32_t tag = le::Get32(store + at);
    if (tag == kRecordEndTag) break;
    RecordFacts record{kRecordStoreOffset + at, tag, le::Get32(store + at + 4)};
    if (record.size > kRecordStoreSize || record.span() > kRecordStoreSize - at) {
      facts.well_formed = false;
      break;
    }
    facts.records.push_back(record);
    at += record.span();
  }
  return facts;
}

bool HasVolumeSignature(const uint8_t* image, size_t size, const std::string& region) {
  const FlashRegion* r = FindRegion(region);
  if (!r || size < static_cast<size_t>(r->offset) + kFvSignatureOffset + 4) return false;
  return std::memcmp(image + r->offset + kFvSignatureOffset, "_FVH", 4) == 0;
}

std::string TagText(uint32_t tag) {
  std::string text;
  for (int i = 0; i < 4; ++i) {
    char c = static_cast<char>((tag >> (8 * i)) & 0xFF);
    text += (c >= 0x20 && c < 0x7F) ? c : '.';
  }
  return text;
}

}  // namespace firmware
