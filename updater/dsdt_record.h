// Finding a record the BIOS publishes in the DSDT as a named 32-bit integer ("FLHB" for the
// flash buffers, "ANVM" for the variable-service buffers).
//
// The FADT is fetched into a 4096-byte physical buffer through the ACPI table locator; its
// field at offset 40 gives the DSDT, which is scanned for the AML name operator 0x08 followed
// by the four-character name; the integer's value is at name + 6 (after the double-word
// prefix byte). The lookup keeps its FADT buffer and its mappings until released.
#pragma once

#include <cstdint>

#include "phys_buffer.h"

struct DsdtRecord {
  PhysBuffer facp;
  PhysBuffer dsdt_header;
  PhysBuffer dsdt;
  PhysBuffer record;  // record.view is the record; null when not found
};

// Looks the name up and maps `record_size` bytes at the address it holds. False (with
// everything released) when any step fails.
bool FindDsdtRecord(const char (&name)[5], uint32_t record_size, DsdtRecord& out);
void ReleaseDsdtRecord(DsdtRecord& lookup);
