// The board firmware's ACPI tables, as the other firmware models see them.
//
// The "acpi_tables" device lays out an RSDP in the BIOS area below 1 MiB, and an RSDT, FADT,
// FACS and DSDT in a table region of their own, all from the profile's "acpi" section
// (docs/board-profile.md). Firmware models that work with these tables (the global lock in
// the FACS, the PM1 event block the FADT names) ask this interface where they ended up.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vboard {

class Board;

class AcpiTablesApi {
 public:
  virtual ~AcpiTablesApi() = default;
  // Where the board placed a table: "rsdp", "rsdt", "fadt", "facs", "dsdt".
  virtual uint64_t table_address(const std::string& role) const = 0;
  // The FADT's fields as the tables carry them (FIRMWARE_CTRL, PM1a_EVT_BLK, SMI_CMD).
  virtual uint32_t fadt_firmware_ctrl() const = 0;
  virtual uint32_t fadt_pm1a_event_block() const = 0;
  virtual uint32_t fadt_smi_command() const = 0;
  // The value of a named 32-bit integer the profile put into the DSDT, if it is there.
  virtual std::optional<uint32_t> dsdt_integer(const std::string& name) const = 0;
};

// The current board's "acpi_tables" device, or null when the board has none.
AcpiTablesApi* AcpiTablesOf(Board& board);

}  // namespace vboard
