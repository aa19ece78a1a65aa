// Requests to the BIOS's flash service (SMI 0x20 to 0x24) and the progress record the tool's
// callback receives before each of them.
//
// Each request follows the update state it is given. In check-only mode enable, erase, write
// and disable reach no BIOS: a write only counts a block up, a disable only clears CMOS 0x78.
// Reads and the ClearNV request go out in both modes. No operation reports a failure; a
// failed erase or write shows as POST 0xCC or 0xDD, and the caller reads the flash back.
#pragma once

#include <cstdint>

#include "../platform/hwax/hwax.h"
#include "update_state.h"

constexpr uint8_t SMI_FLASH_ENABLE = 0x20;
constexpr uint8_t SMI_FLASH_READ = 0x21;
constexpr uint8_t SMI_FLASH_ERASE = 0x22;
constexpr uint8_t SMI_FLASH_WRITE = 0x23;
constexpr uint8_t SMI_FLASH_DISABLE = 0x24;

// FLASH_COMMAND_RECORD: the last flash command, zero at load; fields a command does not set
// keep their value.
extern HWAX_PROGRESS_RECORD g_command_record;

// Hands the command record to the state's callback, if it has one.
void NotifyCallback(const UpdateState& state);
void FlashEnable(const UpdateState& state);
void FlashRead(const UpdateState& state, uint32_t offset, uint32_t size);
void FlashErase(const UpdateState& state, uint32_t offset, uint32_t size);
// With the state's record-store mark set, the parameter block carries 0x80000000.
void FlashWrite(const UpdateState& state, uint32_t offset, uint32_t size, const uint8_t* data);
void FlashDisable(const UpdateState& state);
void FlashClearNv();
void FlashEraseRange(const UpdateState& state, uint32_t offset, uint32_t size);

// Side ports: one byte to the POST port 0x80, and a CMOS byte through 0x70/0x71.
void WritePostCode(uint8_t code);
void WriteCmos(uint8_t index, uint8_t value);
