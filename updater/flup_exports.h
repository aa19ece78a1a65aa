// The exported surface of the firmware-update library: seventeen data objects and five
// functions, found by the flash tool by name.
//
// The functions use the platform's default calling convention (cdecl in the 32-bit build,
// the caller removes the arguments). The text objects are NUL-padded to their size and hold
// no pointers, so their layout is the same in both builds. The library reads only
// FLUP_caller_id and writes only FLUP_block_count and FLUP_message.
#pragma once

#include <cstddef>
#include <cstdint>

#include "../platform/callconv.h"

// FLUP_message holds every message whole: the longest, the BitLocker advice, is 141
// characters, so the buffer is larger than the customary 128 bytes.
constexpr size_t kFlupMessageSize = 160;

extern "C" {

BK_EXPORT extern char FLUP_mb[16];
BK_EXPORT extern char FLUP_customer[4];
BK_EXPORT extern char FLUP_major_version[4];
BK_EXPORT extern char FLUP_minor_version[4];
BK_EXPORT extern uint32_t FLUP_hardware_compatible_version;
BK_EXPORT extern char FLUP_date[12];
BK_EXPORT extern uint32_t FLUP_flash_size;
BK_EXPORT extern uint32_t FLUP_caller_id;
BK_EXPORT extern uint32_t FLUP_systemflag;
BK_EXPORT extern char FLUP_Model_String[16];
BK_EXPORT extern uint32_t FLUP_pmbase;
BK_EXPORT extern uint32_t FLUP_A_S5_Pkg;
BK_EXPORT extern uint32_t FLUP_logo;
BK_EXPORT extern uint8_t FLUP_product;
BK_EXPORT extern uint32_t FLUP_boot_block_version;
BK_EXPORT extern uint32_t FLUP_block_count;
BK_EXPORT extern char FLUP_message[kFlupMessageSize];

BK_EXPORT uint32_t FLUP_check_bios_sw_version(void);
BK_EXPORT uint32_t FLUP_check_bios_image(void* image, uintptr_t callback, uint32_t flags);
BK_EXPORT uint32_t FLUP_update_bios_firmware(void* image, uintptr_t callback, uint32_t flags);
BK_EXPORT uint32_t FLUP_get_bios_image(void* buffer, uint32_t* length);
BK_EXPORT uint32_t FLUP_platform_specific_update_pre_check(uint32_t type, uint32_t* result);

}  // extern "C"
