// The caller identifier's meaning: which tools the capsule check admits, and which callers
// write the flash themselves (direct-flash) rather than leaving the update to the BIOS.
//
// W is the id's low 16 bits, B its bits 8 to 15; bits 16 to 31 are never looked at.
#pragma once

#include <cstdint>

// B is 0x01, or W is 0x0200, 0x0202, 0x2101 or 0x0300.
bool CallerAdmitted(uint32_t caller_id);
// B is 0x01 and W is not 0x0101.
bool DirectFlashCaller(uint32_t caller_id);
// FLAG_DIRECT_FLASH in `flags`, or a direct-flash caller: a real update writes the flash
// itself rather than leaving the capsule to the BIOS.
bool LibraryWritesFlash(uint32_t caller_id, uint32_t flags);
// W is 0x0300: its real update asks the BIOS for operation 4.
bool VerifyOperation4Caller(uint32_t caller_id);
