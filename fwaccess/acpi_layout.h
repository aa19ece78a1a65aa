// Byte offsets in the ACPI structures the deliverables read: the RSDP, the common table
// header, the FADT's 32-bit fields, the FACS and a named DWord integer in AML. Shared by the
// table locator, the global lock, the BIOS mailbox and the update library's DSDT lookup.
// Only the 32-bit (ACPI 1.0) fields are used; the X_ fields are not.
#pragma once

#include <cstdint>

// RSDP: "RSD PTR ", checksum, OEM id, revision, then the RSDT's 32-bit address.
constexpr uint32_t kRsdpRsdtAddress = 16;

// Every table starts with this header: signature, Length (the whole table), revision, ...
constexpr uint32_t kAcpiLengthField = 4;
constexpr uint32_t kAcpiHeaderSize = 36;  // the RSDT's 32-bit entries follow it

constexpr uint32_t kFadtFirmwareCtrl = 36;  // FACS address
constexpr uint32_t kFadtDsdt = 40;
constexpr uint32_t kFadtSmiCommand = 48;
constexpr uint32_t kFadtPm1aEventBlock = 56;

constexpr uint32_t kFacsGlobalLock = 16;

// Name(XXXX, 0x12345678) in AML: NameOp, the four name characters, DWordPrefix, the value.
constexpr uint8_t kAmlNameOp = 0x08;
constexpr uint32_t kAmlNamedDwordValue = 5;  // from the first name character
