/* flashagent.h: the firmware-update library FlashAgentX64.dll / FlashAgentIa32.dll, for the
   flash tools that call it.

   A tool loads the build that matches its own process (bin/x64 or bin/x86 of the bundle),
   links the import library beside it (or finds the exports by name), and calls in this
   order: write FLUP_caller_id; optionally FLUP_platform_specific_update_pre_check; then
   FLUP_check_bios_image with the whole capsule file in memory; then FLUP_update_bios_firmware
   with the same buffer, callback and flags. FLUP_get_bios_image may be called at any time.
   Every function returns 0 (FLUP_STATUS_SUCCESS) or a failure code with bit 31 set, and
   leaves its last message in FLUP_message. Only FLUP_STATUS_FLASH_WRITE_FAILED comes after
   the flash was written; every other failure writes nothing. One call at a time, from one
   thread.

   C89 and C++. doc/flash-tool-guide.md in the bundle walks through a whole update. */
#ifndef BOARDKIT_FLASHAGENT_H
#define BOARDKIT_FLASHAGENT_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The platform's default calling convention: the caller removes the arguments. */
#if defined(_WIN32)
#define FLUP_CALL __cdecl
#define FLUP_IMPORT __declspec(dllimport)
#else
#define FLUP_CALL
#define FLUP_IMPORT
#endif

typedef unsigned int FLUP_U32; /* 32 bits on every Windows compiler (checked below) */

/* Status codes. */
#define FLUP_STATUS_SUCCESS 0x00000000u
#define FLUP_STATUS_PLATFORM_MISMATCH 0x80000001u   /* installed ROM-id's platform is another */
#define FLUP_STATUS_MODEL_MISMATCH 0x80000002u      /* installed ROM-id's model is another */
#define FLUP_STATUS_CUSTOMER_MISMATCH 0x80000004u   /* installed ROM-id's customer is another */
#define FLUP_STATUS_ROM_ID_REJECTED 0x80000005u     /* ROM-id byte 11 above 1 */
#define FLUP_STATUS_FLASH_NOT_INTACT 0x80000009u    /* partial update over a damaged region */
#define FLUP_STATUS_NOT_FOUND 0x80000010u           /* no ROM-id; pre-check 1: no ME manifest */
#define FLUP_STATUS_DRIVER_ERROR 0x80000020u        /* the flash channel cannot be opened */
#define FLUP_STATUS_BUFFER_TOO_SMALL 0x80000021u    /* FLUP_get_bios_image: under 16 MiB */
#define FLUP_STATUS_CALLER_REJECTED 0x80000022u     /* FLUP_caller_id is not admitted */
#define FLUP_STATUS_FLASH_WRITE_FAILED 0x80000030u  /* a block did not read back: the update
                                                       stopped there, FV_US_MAIN unsigned */
#define FLUP_STATUS_NOT_CAPSULE 0x80001000u
#define FLUP_STATUS_CAPSULE_LOAD_FAILED 0x80001001u
#define FLUP_STATUS_SECURITY_FAILED 0x80001002u     /* refused by the BIOS, or the buffer is
                                                       not the capsule the check loaded */
#define FLUP_STATUS_BAD_REQUEST 0xFFFFFFFFu         /* pre-check type other than 1, 2, 3 */

/* Flag word of FLUP_update_bios_firmware and FLUP_check_bios_image; other bits are ignored. */
#define FLUP_FLAG_NO_IDENTITY_CHECK 0x00000008u
#define FLUP_FLAG_DIRECT_FLASH 0x00000010u
#define FLUP_FLAG_PARTIAL_UPDATE 0x00000100u
#define FLUP_FLAG_WRITE_FV_BACKUP 0x00000400u
#define FLUP_FLAG_CLEAR_NVRAM 0x00000800u
#define FLUP_FLAG_WRITE_FV_US_MAIN 0x00001000u
#define FLUP_FLAG_NO_INTACT_CHECK 0x00002000u
#define FLUP_FLAG_SET_FTM_ACTIVE 0x00008000u
#define FLUP_FLAG_CHECK_ONLY 0x80000000u /* FLUP_check_bios_image adds it */

/* Pre-check types of FLUP_platform_specific_update_pre_check. */
#define FLUP_PRECHECK_ME_VERSION 1u
#define FLUP_PRECHECK_FIXED 2u
#define FLUP_PRECHECK_SETUP_BYTE 3u

#define FLUP_FLASH_SIZE 0x01000000u /* the read buffer of FLUP_get_bios_image holds this */

/* The record the progress callback receives before each flash request (17 bytes, packed). */
#pragma pack(push, 1)
typedef struct FLASH_COMMAND_RECORD {
  FLUP_U32 buffer_address; /* physical address of the flash data buffer (enable, disable) */
  FLUP_U32 flash_offset;   /* read, erase, write */
  FLUP_U32 byte_count;     /* read, erase, write */
  FLUP_U32 checksum;       /* write: NOT of the sum of the data's 32-bit words */
  unsigned char command;   /* 0x20 enable, 0x21 read, 0x22 erase, 0x23 write, 0x24 disable */
} FLASH_COMMAND_RECORD;
#pragma pack(pop)

/* The progress callback: cdecl, the record by value. Pass its address, cast to size_t (a
   pointer-sized value), as the callback argument; 0 for none. The library keeps it until the
   next update or check call. */
typedef void(FLUP_CALL* FLUP_PROGRESS_CALLBACK)(FLASH_COMMAND_RECORD record);

FLUP_IMPORT FLUP_U32 FLUP_CALL FLUP_check_bios_sw_version(void); /* always 4 */
FLUP_IMPORT FLUP_U32 FLUP_CALL FLUP_check_bios_image(void* image, size_t callback, FLUP_U32 flags);
FLUP_IMPORT FLUP_U32 FLUP_CALL FLUP_update_bios_firmware(void* image, size_t callback, FLUP_U32 flags);
/* `length` in: the buffer's size; out: the bytes copied. */
FLUP_IMPORT FLUP_U32 FLUP_CALL FLUP_get_bios_image(void* buffer, FLUP_U32* length);
/* Sets *result to 0, then runs the pre-check of `type`. */
FLUP_IMPORT FLUP_U32 FLUP_CALL FLUP_platform_specific_update_pre_check(FLUP_U32 type, FLUP_U32* result);

/* Data exports. Texts are NUL-padded to their size; the library writes only FLUP_block_count
   and FLUP_message and reads only FLUP_caller_id. */
FLUP_IMPORT extern char FLUP_mb[16];
FLUP_IMPORT extern char FLUP_customer[4];
FLUP_IMPORT extern char FLUP_major_version[4];
FLUP_IMPORT extern char FLUP_minor_version[4];
FLUP_IMPORT extern FLUP_U32 FLUP_hardware_compatible_version;
FLUP_IMPORT extern char FLUP_date[12];
FLUP_IMPORT extern FLUP_U32 FLUP_flash_size;
FLUP_IMPORT extern FLUP_U32 FLUP_caller_id; /* 0xFFFFFFFF at load: not admitted */
FLUP_IMPORT extern FLUP_U32 FLUP_systemflag;
FLUP_IMPORT extern char FLUP_Model_String[16];
FLUP_IMPORT extern FLUP_U32 FLUP_pmbase;
FLUP_IMPORT extern FLUP_U32 FLUP_A_S5_Pkg;
FLUP_IMPORT extern FLUP_U32 FLUP_logo;
FLUP_IMPORT extern unsigned char FLUP_product;
FLUP_IMPORT extern FLUP_U32 FLUP_boot_block_version;
FLUP_IMPORT extern FLUP_U32 FLUP_block_count; /* 4 KiB blocks still to write */
/* The last message, NUL-terminated. The buffer is larger than 128 bytes so that the longest
   message (141 characters) is kept whole; read it as a C string. */
FLUP_IMPORT extern char FLUP_message[];

/* Layouts (C89-compatible static asserts). */
typedef char flup_assert_u32_size[sizeof(FLUP_U32) == 4 ? 1 : -1];
typedef char flup_assert_callback_value_size[sizeof(size_t) == sizeof(void*) ? 1 : -1];
typedef char flup_assert_record_size[sizeof(FLASH_COMMAND_RECORD) == 17 ? 1 : -1];
typedef char flup_assert_record_offsets[offsetof(FLASH_COMMAND_RECORD, buffer_address) == 0 &&
                                                offsetof(FLASH_COMMAND_RECORD, flash_offset) == 4 &&
                                                offsetof(FLASH_COMMAND_RECORD, byte_count) == 8 &&
                                                offsetof(FLASH_COMMAND_RECORD, checksum) == 12 &&
                                                offsetof(FLASH_COMMAND_RECORD, command) == 16
                                            ? 1
                                            : -1];

#ifdef __cplusplus
}
#endif

#endif /* BOARDKIT_FLASHAGENT_H */
