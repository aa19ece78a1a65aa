// Writing the new image into the flash region by region, in 4 KiB blocks, with read-back
// through the flash window and up to 20 retries per block; and the block accounting in
// FLUP_block_count that the counting pass (check-only) builds up and the real update counts
// down.
#pragma once

#include <cstdint>

#include "update_state.h"

// Each works on the open flash channel under the given update state; `rom_image` has image
// offset = flash offset. The writers answer false at a block that still does not read back
// after its retries, and stop there; FLUP_block_count counts down to 0, never below.
bool WriteRegion(const UpdateState& state, const char* name, const uint8_t* rom_image);
bool WriteRange(const UpdateState& state, uint32_t offset, const uint8_t* data, uint32_t size);
void SkipRegion(const UpdateState& state, uint32_t size);
// Programs FV_US_MAIN's four signature bytes from the image, without an erase, and reads
// them back.
bool CommitSignature(const UpdateState& state, const uint8_t* rom_image);
