// PCI configuration space through the memory-mapped window at physical 0xC0000000.
//
// The address is 0xC0000000 | bus << 20 | device << 15 | function << 12 | register, from the
// low byte of bus, device and function and the low 16 bits of the register, ORed without
// further masking: callers pass values that fit their fields. Each operation is one
// physical access (physical_access.h) and answers kAccessSuccess or kAccessInvalidParameter.
#pragma once

#include <cstdint>

constexpr uint32_t kPciConfigWindow = 0xC0000000;

constexpr uint32_t PciConfigAddress(uint32_t bus, uint32_t device, uint32_t function, uint32_t reg) {
  return kPciConfigWindow | (bus & 0xFF) << 20 | (device & 0xFF) << 15 | (function & 0xFF) << 12 |
         (reg & 0xFFFF);
}

uint32_t PciRead8(uint32_t bus, uint32_t device, uint32_t function, uint32_t reg, uint8_t* out);
uint32_t PciRead16(uint32_t bus, uint32_t device, uint32_t function, uint32_t reg, uint16_t* out);
uint32_t PciRead32(uint32_t bus, uint32_t device, uint32_t function, uint32_t reg, uint32_t* out);
uint32_t PciWrite8(uint32_t bus, uint32_t device, uint32_t function, uint32_t reg, uint8_t value);
uint32_t PciWrite16(uint32_t bus, uint32_t device, uint32_t function, uint32_t reg, uint16_t value);
uint32_t PciWrite32(uint32_t bus, uint32_t device, uint32_t function, uint32_t reg, uint32_t value);
