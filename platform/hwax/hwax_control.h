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

// ---- What a flash tool asks of the board ------------------------------------------------
// A flash tool drives the update library through the driver; these calls answer what the
// driver cannot: where the board lives, its flash as the chip holds it, what the BIOS will
// do at the next restart, the board's capsule signing, and a power loss.

// The state directory a tool uses when none is named ($BOARDKIT_BOARD, else
// $XDG_STATE_HOME/boardkit, else ~/.local/state/boardkit). Copies as HwaxTraceJson does.
HWAX_API size_t HwaxDefaultStateDir(char* buffer, size_t size);
// Copies `size` bytes of the open board's flash chip from `offset` (board side: no driver
// call, nothing traced). Returns 1, or 0 when the board has no flash or the range is outside.
HWAX_API int HwaxReadFlash(uint32_t offset, void* buffer, uint32_t size);
// 1 when the BIOS keeps a capsule to install at the next restart, else 0.
HWAX_API int HwaxPendingCapsule(void);
// 1 when a ClearNV request waits for the next restart, else 0.
HWAX_API int HwaxClearNvScheduled(void);
// Writes into `capsule` (capsule_size bytes, at least the capsule's size) a capsule of the
// 16 MiB ROM image, tagged with this board's capsule key. Returns the capsule's size, or 0
// with the reason in HwaxLastError().
HWAX_API size_t HwaxBuildCapsule(const void* rom, size_t rom_size, void* capsule, size_t capsule_size);
// Whether this board's BIOS would take the capsule's integrity tag: 0 valid, 1 missing,
// 2 made with another key; -1 when no board is open.
HWAX_API int HwaxCapsuleTagState(const void* capsule, size_t size);
// `handler(context)` runs when the open board loses power (a flash.power_loss fault), after
// the board's state is saved. Null removes it. Returns 1, or 0 when the board has no flash.
typedef void (*HwaxPowerLossHandler)(void* context);
HWAX_API int HwaxOnPowerLoss(HwaxPowerLossHandler handler, void* context);
// 1 once the open board has lost power, else 0.
HWAX_API int HwaxPowerLost(void);

}  // extern "C"
