// Thin wrappers over the driver's port and mapping operations. The mapping wrappers
// (hw_access.cpp) go into both deliverables, the port wrappers (port_access.cpp) into the
// plug-in only.
#pragma once

#include <cstdint>

#include "../platform/hwax/hwax.h"

uint8_t ReadPortByte(uint16_t port);
uint32_t ReadPortDword(uint16_t port);
// 1 when the driver carried the write out, 0 when it refused it.
uint32_t WritePortByte(uint16_t port, uint8_t value);
// MapPhysToLin's pointer, null on failure.
void* MapPhysical(HWAX_PHYS address, uint32_t length, HWAX_HANDLE* handle);
void UnmapPhysical(HWAX_HANDLE handle, void* pointer);
