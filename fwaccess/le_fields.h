// Little-endian fields at any alignment, for both deliverables: firmware tables, the mailbox
// and request blocks, capsules and flash contents.
//
// ACPI tables and AML put 32-bit values at odd offsets (a named integer's value follows its
// prefix byte), so fields are assembled byte by byte.
#pragma once

#include <cstdint>

// `Byte` is uint8_t for memory and char for four-character tags.
template <class Byte>
constexpr uint32_t LoadLe32(const Byte* p) {
  return uint32_t(uint8_t(p[0])) | uint32_t(uint8_t(p[1])) << 8 | uint32_t(uint8_t(p[2])) << 16 |
         uint32_t(uint8_t(p[3])) << 24;
}

inline uint16_t LoadLe16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

inline void StoreLe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

inline void StoreLe64(uint8_t* p, uint64_t v) {
  StoreLe32(p, uint32_t(v));
  StoreLe32(p + 4, uint32_t(v >> 32));
}

// A four-character tag as the 32-bit value it reads as in memory ("FACP", "_FVH", "BSA_").
constexpr uint32_t Tag4(const char (&s)[5]) { return LoadLe32(s); }
