// HWAX: the hardware-access driver library, as the deliverables call it.
//
// These are the driver's operations with the argument order and widths the deliverables
// rely on. In 32-bit builds every operation is stdcall except SEG32_CALLBACK (cdecl);
// physical addresses are 32 bits wide there and 64 bits in 64-bit builds. Our stand-in
// implements them over the virtual board (platform/vboard); the control interface for hosts
// and tests is in hwax_control.h. This header is freestanding: deliverables include it.
#pragma once

#include <cstdint>

#include "../callconv.h"

#if defined(BK_BUILDING_HWAX)
#define HWAX_API BK_EXPORT
#else
#define HWAX_API
#endif

#if defined(__i386__)
typedef uint32_t HWAX_PHYS;
#else
typedef uint64_t HWAX_PHYS;
#endif

// Opaque handle values; what they hold is the driver's business.
typedef void* HWAX_HANDLE;

// The 17-byte flash command record the update library hands to the tool's progress call-back.
#pragma pack(push, 1)
struct HWAX_PROGRESS_RECORD {
  uint8_t bytes[17];
};
#pragma pack(pop)
static_assert(sizeof(HWAX_PROGRESS_RECORD) == 17, "progress record is 17 bytes");

// The flash tool's progress call-back: the value it passed to FLUP_update_bios_firmware is
// this function's address. cdecl, the record by value.
typedef void(BK_CDECL* HWAX_PROGRESS_FN)(HWAX_PROGRESS_RECORD record);

extern "C" {

// Port I/O. Results: 1 on success, 0 on failure (callers ignore them).
HWAX_API int BK_STDCALL GetPortVal(uint16_t port, uint32_t* value, uint32_t size);
HWAX_API int BK_STDCALL SetPortVal(uint16_t port, uint32_t value, uint32_t size);

// MSRs: the 64-bit value as 8 bytes, low half first.
HWAX_API int BK_STDCALL HWAX_ReadMSR(uint32_t index, uint32_t* value);
HWAX_API int BK_STDCALL HWAX_WriteMSR(uint32_t index, uint32_t* value);

// Physical memory. MapPhysToLin answers null when no region covers the range.
HWAX_API void* BK_STDCALL MapPhysToLin(HWAX_PHYS address, uint32_t length, HWAX_HANDLE* handle);
HWAX_API int BK_STDCALL UnmapPhysicalMemory(HWAX_HANDLE handle, void* linear);
HWAX_API HWAX_PHYS BK_STDCALL AllocatePhysMemory(uint32_t size, HWAX_HANDLE* handle);
HWAX_API int BK_STDCALL FreePhysMemory(HWAX_HANDLE handle);

// Port write with the seven general registers set as given; a write to the SMI command
// port raises a software SMI that sees them.
HWAX_API int BK_STDCALL SetPortValReg(uint16_t port, uint32_t value, uint32_t size, uint32_t r0,
                                      uint32_t r1, uint32_t r2, uint32_t r3, uint32_t r4,
                                      uint32_t r5, uint32_t r6);

// Calls the flash tool's progress call-back (the value is its address) with the record.
HWAX_API void BK_CDECL SEG32_CALLBACK(uintptr_t callback, HWAX_PROGRESS_RECORD record);

}  // extern "C"
