// Requests to the BIOS's secure-flash service: whether it is there (0x1E), taking the capsule
// in 64 KiB chunks (0x1D) and verifying it (0x1F). The signature check is the BIOS's.
#pragma once

#include <cstdint>

constexpr uint8_t SMI_SECURE_LOAD = 0x1D;
constexpr uint8_t SMI_SECURE_INFO = 0x1E;
constexpr uint8_t SMI_SECURE_VERIFY = 0x1F;

// Asks the BIOS once per library load; later calls answer the stored result.
bool SecureServiceAvailable();
// Copies the capsule chunk by chunk into the secure-flash data buffer; false at the first
// chunk the BIOS does not accept. Each chunk is fed to the checked capsule's digest
// (checked_capsule.h) as it goes.
bool SecureLoadCapsule(const uint8_t* capsule, uint32_t size);
// Operation 4 when `flags` has FLAG_DIRECT_FLASH, else 2; true when the BIOS accepted.
bool SecureVerify(uint32_t flags, uint32_t size);
