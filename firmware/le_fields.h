// Little-endian fields in byte buffers, as the firmware and the processor lay them out:
// the board side's one way to read and write them (tables, request records, images).
#pragma once

#include <cstdint>

namespace le {

// `size` bytes (1..8) at p, least significant first.
constexpr uint64_t Load(const uint8_t* p, unsigned size) {
  uint64_t v = 0;
  for (unsigned i = 0; i < size; ++i) v |= uint64_t{p[i]} << (8 * i);
  return v;
}

constexpr void Store(uint8_t* p, uint64_t v, unsigned size) {
  for (unsigned i = 0; i < size; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

constexpr uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(Load(p, 2)); }
constexpr uint32_t Get32(const uint8_t* p) { return static_cast<uint32_t>(Load(p, 4)); }
constexpr uint64_t Get64(const uint8_t* p) { return Load(p, 8); }
constexpr void Put16(uint8_t* p, uint16_t v) { Store(p, v, 2); }
constexpr void Put32(uint8_t* p, uint32_t v) { Store(p, v, 4); }
constexpr void Put64(uint8_t* p, uint64_t v) { Store(p, v, 8); }

}  // namespace le
