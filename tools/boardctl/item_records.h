// The two records that cross between the host and the plug-in, as the host sees them.
//
// ITEM_INFO (the descriptor an item's info callback fills) and ITEM_STATUS (the record its
// get and set callbacks read and write) are fixed interfaces. The host keeps its own mirror
// rather than including the plug-in's headers: the host is ordinary C++ and must not depend on
// the deliverable's freestanding build. Fields are in the plug-in's order with natural pointer
// size, so on i686 they sit at the fixed 32-bit offsets and on x86-64 the pointers widen.
#pragma once

#include <cstddef>
#include <cstdint>

namespace boardctl {

struct ItemInfo {
  uint32_t id = 0;
  const char* name = nullptr;  // NUL-terminated ASCII, or null
  uint32_t flags = 0;
  uint32_t default_value = 0;
  uint32_t minimum = 0;  // bits 31-24 signed decimal exponent, 23-0 signed mantissa
  uint32_t step = 0;
  uint32_t count = 0;
  const char* const* option_texts = nullptr;  // `count` entries, null entries not offered
  uint32_t low_limit = 0;
  uint32_t high_limit = 0;
};

struct ItemStatus {
  int32_t status = 0;
  uint32_t reserved0 = 0;
  uint32_t value = 0;
  uint32_t operation = 0;
  uint32_t reserved1 = 0;
  uint32_t reserved2 = 0;
  uint32_t buffer_size = 0;  // bytes at `buffer`
  uint32_t* buffer = nullptr;
};

#if defined(__i386__)
static_assert(sizeof(ItemInfo) == 40 && offsetof(ItemInfo, option_texts) == 28 &&
                  offsetof(ItemInfo, high_limit) == 36,
              "ITEM_INFO is 40 bytes with fields at fixed offsets");
static_assert(offsetof(ItemStatus, value) == 8 && offsetof(ItemStatus, operation) == 12 &&
                  offsetof(ItemStatus, buffer_size) == 24 && offsetof(ItemStatus, buffer) == 28,
              "ITEM_STATUS fields at fixed offsets");
#endif

// Status codes and operation bits as the plug-in uses them.
inline constexpr int32_t kStatusInvalid = -1;
inline constexpr int32_t kStatusFailed = 0;
inline constexpr int32_t kStatusOk = 1;
inline constexpr int32_t kStatusUnsupported = 2;
inline constexpr int32_t kStatusDefaultBit = 0x20;
inline constexpr int32_t kStatusBufferTooSmall = 0x40;
inline constexpr uint32_t kOpSave = 0x1;
inline constexpr uint32_t kOpApply = 0x2;
inline constexpr uint32_t kFlagInternal = 0x04000000;

// Items of this type carry their value as a list of 32-bit words at `buffer`.
inline constexpr uint32_t kListItemType = 0x0D;

inline uint32_t ItemType(uint32_t id) { return (id >> 16) & 0xFF; }

// The status answers that count as success: OK, with or without DEFAULT.
inline bool StatusIsOk(int32_t status) {
  return status == kStatusOk || status == (kStatusOk | kStatusDefaultBit);
}

}  // namespace boardctl
