// Integrated graphics detection through the host bridge and the graphics function 0:2.0.
//
// DetectIgd stores 1 when the host bridge has the integrated graphics enabled (register 0x50
// bit 1 clear and register 0x54 bit 4 set), else 0; a configuration read that fails counts
// as "not enabled". ReadIgdVendorId reads the vendor word of bus 0, device 2, function 0
// (all ones when nothing answers there); callers preset it to 0 and look for 0x8086.
#pragma once

#include <cstdint>

// Written by every DetectIgd run of the group 0x03 constructors, read by later groups.
extern uint8_t IgdPresent;

constexpr uint16_t kIntelVendorId = 0x8086;
// The processor's graphics function.
constexpr uint32_t kIgdBus = 0, kIgdDevice = 2, kIgdFunction = 0;

void DetectIgd(uint8_t* present);
void ReadIgdVendorId(uint16_t* vendor);
