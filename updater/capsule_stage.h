// The capsule stage: the caller's buffer must be this board's firmware capsule of the right
// size, the BIOS's secure-flash service must be there, and, as the caller class asks, the BIOS
// takes the capsule and verifies it. The library checks only the header; the signature is
// the BIOS's to check.
#pragma once

#include <cstdint>

#include "update_state.h"

constexpr uint32_t kCapsuleHeaderSize = 0x1000;
constexpr uint32_t kCapsuleImageSize = 0x01001000;

// Runs with the flash channel open, under the call's update state. On STATUS_SUCCESS
// `rom_image` is the 16 MiB flash image inside the capsule (image offset = flash offset).
uint32_t RunCapsuleStage(const UpdateState& state, uint8_t* capsule, uint8_t** rom_image);
