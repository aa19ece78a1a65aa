// One access to physical memory per call: map the 4 KiB page, touch it, unmap it.
//
// Results: kAccessSuccess, or kAccessInvalidParameter when the page cannot be mapped (the out
// value is then left alone). An access that would run past the end of its page is refused
// the same way before anything is mapped: only the one page is ever mapped, and nothing
// beyond it may be touched.
#pragma once

#include <cstdint>

uint32_t MmioRead8(uint32_t address, uint8_t* out);
uint32_t MmioRead16(uint32_t address, uint16_t* out);
uint32_t MmioRead32(uint32_t address, uint32_t* out);
uint32_t MmioWrite8(uint32_t address, uint8_t value);
uint32_t MmioWrite16(uint32_t address, uint16_t value);
uint32_t MmioWrite32(uint32_t address, uint32_t value);
