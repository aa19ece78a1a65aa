// The HWAX stand-in's control interface for hosts and tests.
//
// Plain C functions so that a Windows host under Wine can drive HWAX.dll as easily as a
// native host drives libhwax.so. Native C++ hosts and tests may also reach the board object
// itself through vboard::Current() (platform/vboard/board.h), which lives in the same library.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hwax.h"

extern "C" {

// Opens the board kept in the state directory DIR (created from the built-in profile on
// first use). Returns 1, or 0 with a one-line reason in HwaxLastError().
HWAX_API int HwaxOpenBoard(const char* dir);
// Opens an in-memory board from a profile given as JSON text (no state directory).
HWAX_API int HwaxOpenProfile(const char* profile_json);
// Puts the open board back into its profile's initial state (for a state directory: its
// devices' saved state is reset too, as "board reset" does).
HWAX_API int HwaxResetBoard(void);
// Saves the open board's state to its directory (no-op for in-memory boards).
HWAX_API int HwaxSaveBoard(void);
HWAX_API const char* HwaxLastError(void);

// Trace as JSON lines. Copies at most size-1 bytes and a NUL; returns the full length.
HWAX_API size_t HwaxTraceJson(char* buffer, size_t size);
HWAX_API void HwaxClearTrace(void);
// Turns trace recording on (non-zero) or off, e.g. for a long flash run without --trace.
HWAX_API void HwaxSetTraceEnabled(int enabled);
// Number of mappings still open, and of unmap errors (unknown handle, double unmap).
HWAX_API uint32_t HwaxOpenMappings(void);
HWAX_API uint32_t HwaxUnmapErrors(void);

// Adds a fault rule given as JSON (the profile's "faults" entry form). Returns 1 or 0.
HWAX_API int HwaxAddFault(const char* fault_json);

// Debug-output lines captured since the board was opened, joined as they were written.
HWAX_API size_t HwaxDebugOutput(char* buffer, size_t size);

// The operating system's firmware-table service as the board's firmware answers it, with
// GetSystemFirmwareTable's signature and convention (stdcall): the table's size, 0 when the
// board has no such table. Natively the kernel32 stand-in answers this way; a Windows host
// under Wine, whose kernel32 would hand out the host machine's own tables, installs it in
// kernel32's place (tests/windows/plugin_host.cpp).
HWAX_API uint32_t BK_STDCALL HwaxGetSystemFirmwareTable(uint32_t provider, uint32_t table_id, void* buffer,
                                                       uint32_t size);

}  // extern "C"
