// The board's SMBus devices the voltage items talk to.
#pragma once

#include <cstdint>

// The core regulator controller, by its 7-bit address (as SmbusReadByte takes it).
constexpr uint8_t kSmbusRegulator = 0x21;
// The rail-offset device's address byte: 7-bit address 0x10, shifted left by one.
constexpr uint8_t kSmbusRailOffsetDevice = 0x20;
