// The "BSA_" block in FV_US_MAIN: installed data the update keeps. Its first occurrence in
// the region is a 32-bit length L at +4 and L data bytes from +8.
#pragma once

#include <cstdint>

// Copies the installed block's data over the image's when both blocks exist, lie wholly
// inside FV_US_MAIN and have the same length; otherwise the image stays as it came.
// `installed` is the flash window, `rom_image` the new image (same offsets).
void CarryOverBsaBlock(const uint8_t* installed, uint8_t* rom_image);
