// The BIOS's variable service (SMI 0xEF): UEFI variables read and written through a register
// image, a header, a name buffer and a data buffer in physical memory. The BIOS may publish
// the four buffers in a 24-byte record named "ANVM" in the DSDT; otherwise the library
// allocates them. The channel is opened and closed within one call.
//
// Results are 64-bit UEFI status codes (error bit 63); -1 when no handler took the request.
#pragma once

#include <cstdint>

constexpr uint64_t EFI_SUCCESS = 0;
constexpr uint64_t EFI_INVALID_PARAMETER = 0x8000000000000002ull;
constexpr uint64_t EFI_UNSUPPORTED = 0x8000000000000003ull;
constexpr uint64_t EFI_BUFFER_TOO_SMALL = 0x8000000000000005ull;
constexpr uint64_t EFI_DEVICE_ERROR = 0x8000000000000007ull;
constexpr uint64_t EFI_NOT_FOUND = 0x800000000000000Eull;
constexpr uint64_t EFI_ABORTED = 0x8000000000000015ull;
constexpr uint64_t kVariableNoHandler = ~0ull;

bool OpenVariableChannel();
void CloseVariableChannel();
// `size` in: the data capacity (0x20000 at most is served); out: the variable's size.
uint64_t SmiGetVariable(const char16_t* name, const uint8_t* guid, uint32_t* attributes,
                        uint64_t* size, uint8_t* data);
uint64_t SmiSetVariable(const char16_t* name, const uint8_t* guid, uint32_t attributes,
                        uint64_t size, const uint8_t* data);
