// The mapping wrappers, shared by both deliverables. The port wrappers are plug-in only
// (port_access.cpp), so the update library imports no port read it never makes.
#include "hw_access.h"

void* MapPhysical(HWAX_PHYS address, uint32_t length, HWAX_HANDLE* handle) {
  return MapPhysToLin(address, length, handle);
}

void UnmapPhysical(HWAX_HANDLE handle, void* pointer) { UnmapPhysicalMemory(handle, pointer); }
