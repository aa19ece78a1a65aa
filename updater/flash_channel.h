// The flash channel: the library's read-only view of the 16 MiB flash through its window at
// physical 0xFF000000, and the buffers the BIOS's secure-flash and flash services read their
// requests from.
//
// The BIOS may publish the six buffers in a 32-byte record named "FLHB" in the DSDT;
// otherwise the library allocates them. The four secure-flash buffers are set up by the first
// open that succeeds in getting them and kept for the life of the library; the window, the
// flash data buffer and the parameter block belong to one open.
#pragma once

#include <cstdint>

#include "phys_buffer.h"

constexpr HWAX_PHYS kFlashWindowBase = 0xFF000000;
constexpr uint16_t kSmiCommandPort = 0xB2;

constexpr uint32_t kFlashDataBufferSize = 0x20000;
constexpr uint32_t kFlashParamBlockSize = 17;
constexpr uint32_t kSecureInfoSize = 512;
constexpr uint32_t kSecureLoadBlockSize = 256;
constexpr uint32_t kSecureDataBufferSize = 0x10000;
constexpr uint32_t kSecureVerifyBlockSize = 256;

// FLASH_MAILBOX, the FLHB record: eight unused bytes, then the 32-bit physical addresses of
// the six buffers.
namespace flhb_record {
constexpr uint32_t kFlashData = 8, kParamBlock = 12, kSecureInfo = 16, kSecureLoad = 20, kSecureData = 24,
                   kSecureVerify = 28;
constexpr uint32_t kSize = 32;
}  // namespace flhb_record

// FLASH_PARAM_BLOCK: 32-bit data-buffer address, record-store mark, flash offset and byte
// count, then the BIOS's status byte.
namespace flash_param {
constexpr uint32_t kBuffer = 0, kMark = 4, kOffset = 8, kCount = 12, kStatus = 16;
static_assert(kStatus + 1 == kFlashParamBlockSize, "the status byte ends the block");
}  // namespace flash_param

struct SecureFlashBuffers {
  PhysBuffer info;
  PhysBuffer load;
  PhysBuffer data;
  PhysBuffer verify;
  bool ready;
};

struct FlashChannel {
  const uint8_t* window;  // flash offset X at window[X]; null while closed
  HWAX_HANDLE window_handle;
  PhysBuffer data;   // flash data buffer
  PhysBuffer param;  // FLASH_PARAM_BLOCK
};

extern SecureFlashBuffers g_secure_buffers;
extern FlashChannel g_flash;

// Stores "Driver shell error.", maps the window and gets the buffers. STATUS_SUCCESS, or
// STATUS_DRIVER_ERROR with everything this open obtained released.
uint32_t OpenFlashChannel();
void CloseFlashChannel();

// Maps the flash window for one step of its own (the ROM-id read, the intact check).
const uint8_t* MapFlashWindow(HWAX_HANDLE* handle);
void UnmapFlashWindow(HWAX_HANDLE handle, const uint8_t* window);

// One software SMI on port 0xB2 naming a request block: word 1 the low, word 2 the high half
// of its physical address, every other word 0.
void SendSmiRequest(uint8_t command, uint64_t block_address);
