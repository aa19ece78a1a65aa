// Facts found in the firmware's ACPI tables, kept for the life of the module.
//
// All start at 0, and 0 means "not found yet": a lookup that yields 0 is simply tried again
// on the next call. Nothing is re-validated once found. The table locator fills the first
// three; the mailbox lookup fills the SMI command port (from the FADT it finds by the
// table walk) and reads it when it raises the mailbox SMI.
#pragma once

#include <cstdint>

struct FirmwareCache {
  uint32_t rsdt_address;      // RSDP offset 16 (RsdtAddress)
  uint16_t pm1a_event_port;   // FADT offset 56 (PM1a_EVT_BLK), low 16 bits
  uint32_t facs_address;      // FADT offset 36 (FIRMWARE_CTRL)
  uint32_t smi_command_port;  // FADT offset 48 (SMI_CMD), used as a 16-bit port
};

// Zero-initialised at load; defined with the table locator.
extern FirmwareCache g_firmware_cache;
