// Requests to the BIOS's flash service (SMI 0x20 to 0x24) and the progress record the tool's
// callback receives before each of them.
//
// In check-only mode (the current flag word has FLAG_CHECK_ONLY) enable, erase, write and
// disable reach no BIOS: a write only counts a block up, a disable only clears CMOS 0x78.
// Reads and the ClearNV request go out in both modes. No operation reports a failure; a
// failed erase or write shows as POST 0xCC or 0xDD, and the caller reads the flash back.
#pragma once

#include <cstdint>

#include "../platform/hwax/hwax.h"

constexpr uint8_t SMI_FLASH_ENABLE = 0x20;
constexpr uint8_t SMI_FLASH_READ = 0x21;
constexpr uint8_t SMI_FLASH_ERASE = 0x22;
constexpr uint8_t SMI_FLASH_WRITE = 0x23;
constexpr uint8_t SMI_FLASH_DISABLE = 0x24;

// FLASH_COMMAND_RECORD: the last flash command, zero at load; fields a command does not set
// keep their value.
extern HWAX_PROGRESS_RECORD g_command_record;
// While set, writes carry 0x80000000 in the parameter block (the record store is written).
extern bool g_record_store_mark;

void NotifyCallback();
void FlashEnable();
void FlashRead(uint32_t offset, uint32_t size);
void FlashErase(uint32_t offset, uint32_t size);
void FlashWrite(uint32_t offset, uint32_t size, const uint8_t* data);
void FlashDisable();
void FlashClearNv();
void FlashEraseRange(uint32_t offset, uint32_t size);

// Side ports: one byte to the POST port 0x80, and a CMOS byte through 0x70/0x71.
void WritePostCode(uint8_t code);
void WriteCmos(uint8_t index, uint8_t value);
