// ACPI table locator: finds tables by signature through the operating system's firmware-table
// service or by walking the RSDP/RSDT in physical memory, and caches the facts the mailbox
// and the global lock need. Shared by the plug-in and the update library.
//
// Signatures are 32-bit values with the first character in the low byte ('FACP' is
// AcpiSignature("FACP")).
#pragma once

#include <cstdint>

#include "le_fields.h"

constexpr uint32_t AcpiSignature(const char (&s)[5]) { return Tag4(s); }

// Copies the table into buffer. 1 on success, 0 on failure, also for a table longer than
// size, whichever way it was found.
uint32_t GetAcpiTable(uint32_t signature, void* buffer, uint32_t size);
// Physical address of the table through the RSDT, or 0.
uint32_t FindAcpiTable(uint32_t signature);
// PM1a event port, or 0 while not found.
uint16_t GetPmEventPort();
// FACS address, or 0 while not found.
uint32_t GetFacsAddress();
