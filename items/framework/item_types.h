// The records and codes every item shares with the host: item ids, the ITEM_INFO descriptor,
// the ITEM_STATUS record, status codes, SetItem operation bits and the ITEM_INFO flag bits.
//
// ITEM_INFO and ITEM_STATUS cross to the host library, so in 32-bit builds their layouts are
// fixed (checked below); the native 64-bit build keeps the same fields with natural pointers.
#pragma once

#include <cstddef>
#include <cstdint>

// Item id: bits 31-24 item group, 23-16 item type, 15-0 index within group and type.
constexpr uint32_t ItemId(uint8_t group, uint8_t type, uint16_t index) {
  return uint32_t(group) << 24 | uint32_t(type) << 16 | index;
}
constexpr uint8_t ItemGroup(uint32_t id) { return uint8_t(id >> 24); }
constexpr uint8_t ItemType(uint32_t id) { return uint8_t(id >> 16); }
constexpr uint16_t ItemIndex(uint32_t id) { return uint16_t(id); }
// Every non-empty group opens with its group item, type 0x06 index 0x00A0.
constexpr uint32_t GroupItemId(uint8_t group) { return ItemId(group, 0x06, 0x00A0); }

// Ranges: `minimum` holds a signed decimal exponent in bits 31-24 and a signed 24-bit
// mantissa in bits 23-0; value k of the range is (mantissa + k * step) * 10^exponent.
constexpr uint32_t RangeMinimum(int8_t exponent, int32_t mantissa) {
  return uint32_t(uint8_t(exponent)) << 24 | (uint32_t(mantissa) & 0x00FFFFFF);
}

struct ITEM_INFO {
  uint32_t id;
  const char* name;  // NUL-terminated ASCII, or null
  uint32_t flags;
  uint32_t default_value;
  uint32_t minimum;
  uint32_t step;
  uint32_t count;
  const char* const* option_texts;  // `count` entries (null: value not offered), or null
  uint32_t low_limit;
  uint32_t high_limit;
};

// The first 32 bytes of the host's record; the reserved words are never touched.
struct ITEM_STATUS {
  int32_t status;
  uint32_t reserved0;
  uint32_t value;
  uint32_t operation;
  uint32_t reserved1;
  uint32_t reserved2;
  uint32_t buffer_size;  // bytes at `buffer`; after a list GetItem, the bytes written
  uint32_t* buffer;      // 32-bit words, ended by 0xFFFFFFFF where the host supplies it
};

#if defined(__i386__)
static_assert(sizeof(ITEM_INFO) == 40, "ITEM_INFO is 40 bytes");
static_assert(offsetof(ITEM_INFO, id) == 0 && offsetof(ITEM_INFO, name) == 4 &&
                  offsetof(ITEM_INFO, flags) == 8 && offsetof(ITEM_INFO, default_value) == 12 &&
                  offsetof(ITEM_INFO, minimum) == 16 && offsetof(ITEM_INFO, step) == 20 &&
                  offsetof(ITEM_INFO, count) == 24 && offsetof(ITEM_INFO, option_texts) == 28 &&
                  offsetof(ITEM_INFO, low_limit) == 32 && offsetof(ITEM_INFO, high_limit) == 36,
              "ITEM_INFO field offsets");
static_assert(sizeof(ITEM_STATUS) == 32, "ITEM_STATUS is 32 bytes");
static_assert(offsetof(ITEM_STATUS, status) == 0 && offsetof(ITEM_STATUS, reserved0) == 4 &&
                  offsetof(ITEM_STATUS, value) == 8 && offsetof(ITEM_STATUS, operation) == 12 &&
                  offsetof(ITEM_STATUS, reserved1) == 16 &&
                  offsetof(ITEM_STATUS, reserved2) == 20 &&
                  offsetof(ITEM_STATUS, buffer_size) == 24 && offsetof(ITEM_STATUS, buffer) == 28,
              "ITEM_STATUS field offsets");
#endif

// ITEM_STATUS::status
constexpr int32_t ITEM_STATUS_INVALID = -1;  // preset by the wrappers: the item gave no answer
constexpr int32_t ITEM_STATUS_FAILED = 0;
constexpr int32_t ITEM_STATUS_OK = 1;
constexpr int32_t ITEM_STATUS_UNSUPPORTED = 2;
constexpr int32_t ITEM_STATUS_DEFAULT = 0x20;  // with ITEM_STATUS_OK: value equals default
constexpr int32_t ITEM_STATUS_BUFFER_TOO_SMALL = 0x40;

// ITEM_STATUS::operation (SetItem)
constexpr uint32_t ITEM_OP_SAVE = 0x1;   // store in the BIOS setting, effective next boot
constexpr uint32_t ITEM_OP_APPLY = 0x2;  // apply to the hardware now

// ITEM_INFO::flags. Only ITEM_FLAG_INTERNAL means anything inside the plug-in; the others
// are attributes the host interprets.
constexpr uint32_t ITEM_FLAG_INTERNAL = 0x04000000;  // built but not registered
constexpr uint32_t ITEM_FLAG_ATTR_08 = 0x08000000;
constexpr uint32_t ITEM_FLAG_ATTR_20 = 0x20000000;
constexpr uint32_t ITEM_FLAG_ATTR_40 = 0x40000000;
