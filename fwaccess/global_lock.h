// The ACPI global lock: the 32-bit word at offset 16 of the FACS, shared with the firmware.
//
// It keeps the plug-in and the board's firmware apart on hardware both use (the Super I/O
// hardware monitor and fan controller, the regulator's load-line registers); it is not a
// lock between threads. An item calls AcquireGlobalLock and, only when that returned 1,
// does its work and then ReleaseGlobalLock, all within one host call.
#pragma once

#include <cstdint>

constexpr uint32_t kGlobalLockPending = 0x1;  // bit 0: a waiter asks the owner to signal release
constexpr uint32_t kGlobalLockOwned = 0x2;    // bit 1

// Tries up to `attempts` times, 1 ms apart (0: no limit). 1 when the lock is taken, 0 when
// the attempts ran out, GBL_EN never showed, or the FACS or the PM1a event port is unknown.
// A lock taken keeps its FACS mapping until ReleaseGlobalLock.
uint32_t AcquireGlobalLock(uint32_t attempts);
// Gives the lock back through the acquire's mapping (without one it maps the FACS);
// signals the release to the firmware when it was waiting for it.
void ReleaseGlobalLock();
