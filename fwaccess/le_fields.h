// Little-endian fields at any alignment in firmware tables and the mailbox buffer.
//
// ACPI tables and AML put 32-bit values at odd offsets (a named integer's value follows its
// prefix byte), so they are assembled byte by byte.
#pragma once

#include <cstdint>

inline uint16_t LoadLe16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

inline uint32_t LoadLe32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
