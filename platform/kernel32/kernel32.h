// The kernel32 calls the deliverables make, declared by us.
//
// On Windows they bind to kernel32.dll through our own import library (kernel32.def); on
// Linux to our stand-in libkernel32.so, where Sleep and GetTickCount run on the virtual
// board's clock and OutputDebugStringA feeds the board's debug-output capture.
// Freestanding: deliverables include it.
#pragma once

#include <cstdint>

#include "../callconv.h"

#if defined(BK_BUILDING_KERNEL32)
#define K32_API BK_EXPORT
#else
#define K32_API
#endif

typedef void* K32_MODULE;
typedef void(BK_STDCALL* K32_PROC)(void);

// GetSystemFirmwareTable(provider, table id, buffer, size): the table's size, 0 on failure.
typedef uint32_t(BK_STDCALL* K32_GET_SYSTEM_FIRMWARE_TABLE)(uint32_t provider, uint32_t table_id,
                                                            void* buffer, uint32_t size);

extern "C" {
K32_API void BK_STDCALL OutputDebugStringA(const char* text);
K32_API void BK_STDCALL Sleep(uint32_t milliseconds);
K32_API uint32_t BK_STDCALL GetTickCount(void);
K32_API K32_MODULE BK_STDCALL LoadLibraryA(const char* name);
K32_API K32_PROC BK_STDCALL GetProcAddress(K32_MODULE module, const char* name);
}
