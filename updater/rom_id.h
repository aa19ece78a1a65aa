// The installed firmware's identity (its "ROM-id") and the checks that tie an update to this
// board: platform code, model name, customer, the byte at 11, and, for a partial update, that
// the regions it keeps still carry their firmware-volume signatures.
#pragma once

#include <cstdint>

constexpr uint32_t kRomIdSize = 157;

struct RomId {
  uint8_t bytes[kRomIdSize];
};

// Reads the ROM-id through a window mapping of its own. False when the window cannot be
// mapped or no ROM-id is found.
bool ReadRomId(RomId& out);
// The 5-byte platform code equals "R7314".
bool PlatformCodeMatches(const RomId& rom_id);
// The identity checks in their order for the flag word; STATUS_SUCCESS or the first failure.
// FLUP_message is not touched.
uint32_t CheckIdentity(const RomId& rom_id, uint32_t flags);
