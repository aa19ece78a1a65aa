// The HWAX stand-in's control interface for hosts and tests.
//
// Plain C functions so that a Windows host under Wine can drive HWAX.dll as easily as a
// native host drives libhwax.so. Native C++ hosts and tests may also reach the board object
// itself through vboard::Current() (platform/vboard/current_board.h), which lives in the same library.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hwax.h"

extern "C" {

// Opens the board kept in the state directory DIR (created from the built-in profile on
// first use). Returns 1, or 0 with a one-line reason in HwaxLastError().
HWAX_API int HwaxOpenBoard(const char* dir);
// The same for a run that only looks: the board's lock is taken shared (other readers may
// hold it too), and the board is never saved.
HWAX_API int HwaxOpenBoardToRead(const char* dir);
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

// The board halts when its power is lost or it is reset (a fault rule such as
// flash.power_loss, a device's reset): from then on the driver's operations fail, and the
// host decides what to do. HwaxBoardHalted answers 0 while the board runs, else
// HWAX_HALT_POWER_LOSS or HWAX_HALT_RESET, and copies a one-line description (as
// HwaxTraceJson copies). The callback, if set, runs at the moment of the halt, after the
// board's state directory was saved; it is the host's, and may end the process. Setting a
// callback applies to the board open now (opening another board clears it).
#define HWAX_HALT_POWER_LOSS 1
#define HWAX_HALT_RESET 2
typedef void(BK_CDECL* HWAX_HALT_FN)(int kind, const char* detail);
HWAX_API int HwaxBoardHalted(char* detail, size_t size);
HWAX_API void HwaxSetHaltCallback(HWAX_HALT_FN callback);

// Debug-output lines captured since the board was opened, joined as they were written.
HWAX_API size_t HwaxDebugOutput(char* buffer, size_t size);

// ---- What a flash tool asks of the board ------------------------------------------------
// A flash tool drives the update library through the driver; these calls answer what the
// driver cannot: where the board lives, its flash as the chip holds it, what the BIOS will
// do at the next restart, the board's capsule signing, and whether a halt lost the state.

// The state directory a tool uses when none is named ($BOARDKIT_BOARD, else
// $XDG_STATE_HOME/boardkit, else ~/.local/state/boardkit). Copies as HwaxTraceJson does.
HWAX_API size_t HwaxDefaultStateDir(char* buffer, size_t size);
// Copies `size` bytes of the open board's flash chip from `offset` (board side: no driver
// call, nothing traced). Returns 1, or 0 when the board has no flash or the range is outside.
HWAX_API int HwaxReadFlash(uint32_t offset, void* buffer, uint32_t size);
// A read-only view of the open board's whole flash chip (board side: no driver call, nothing
// traced); `size` receives its length. Natively the view is the chip's own pages mapped a
// second time, without a copy, and it shows later erases and programs; elsewhere it is a
// copy of the chip as it was. Writes through it never reach the chip. Null, with the reason
// in HwaxLastError(), when the board has no flash. Each view is ended with HwaxUnmapFlash.
HWAX_API const void* HwaxMapFlash(uint32_t* size);
HWAX_API void HwaxUnmapFlash(const void* view);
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
// Why the board's state directory could not be saved when it halted (copied as HwaxTraceJson
// copies); empty when it was saved or the board has not halted.
HWAX_API size_t HwaxHaltSaveError(char* buffer, size_t size);

}  // extern "C"
