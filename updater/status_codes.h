// Status codes and flag bits of the firmware-update library's exports.
//
// Every export returns an unsigned 32-bit status: 0 for success, a code with bit 31 set for a
// failure. The flag word is the third argument of the update and check exports; bits not
// named here are ignored.
#pragma once

#include <cstdint>

constexpr uint32_t STATUS_SUCCESS = 0x00000000;
constexpr uint32_t STATUS_PLATFORM_MISMATCH = 0x80000001;
constexpr uint32_t STATUS_MODEL_MISMATCH = 0x80000002;
constexpr uint32_t STATUS_CUSTOMER_MISMATCH = 0x80000004;
constexpr uint32_t STATUS_ROM_ID_REJECTED = 0x80000005;
constexpr uint32_t STATUS_FLASH_NOT_INTACT = 0x80000009;
constexpr uint32_t STATUS_NOT_FOUND = 0x80000010;
constexpr uint32_t STATUS_DRIVER_ERROR = 0x80000020;
constexpr uint32_t STATUS_BUFFER_TOO_SMALL = 0x80000021;
constexpr uint32_t STATUS_CALLER_REJECTED = 0x80000022;
// A block that still did not read back after its retries: the update stopped in that region.
constexpr uint32_t STATUS_FLASH_WRITE_FAILED = 0x80000030;
constexpr uint32_t STATUS_NOT_CAPSULE = 0x80001000;
constexpr uint32_t STATUS_CAPSULE_LOAD_FAILED = 0x80001001;
constexpr uint32_t STATUS_SECURITY_FAILED = 0x80001002;
constexpr uint32_t STATUS_BAD_REQUEST = 0xFFFFFFFF;

constexpr uint32_t FLAG_NO_IDENTITY_CHECK = 0x00000008;
constexpr uint32_t FLAG_DIRECT_FLASH = 0x00000010;
constexpr uint32_t FLAG_PARTIAL_UPDATE = 0x00000100;
constexpr uint32_t FLAG_WRITE_FV_BACKUP = 0x00000400;
constexpr uint32_t FLAG_CLEAR_NVRAM = 0x00000800;
constexpr uint32_t FLAG_WRITE_FV_US_MAIN = 0x00001000;
constexpr uint32_t FLAG_NO_INTACT_CHECK = 0x00002000;
constexpr uint32_t FLAG_SET_FTM_ACTIVE = 0x00008000;
constexpr uint32_t FLAG_CHECK_ONLY = 0x80000000;
