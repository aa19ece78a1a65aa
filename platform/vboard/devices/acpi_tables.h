// The board firmware's ACPI tables, as the other firmware models see them.
//
// The "acpi_tables" device puts an RSDP in the BIOS area below 1 MiB and an RSDT, FADT, FACS
// and DSDT into memory, from the profile's "acpi" section (docs/board-profile.md): tables it
// builds, tables given as bytes (a machine's own), at addresses it chooses or at their own.
// Firmware models that work with these tables (the global lock in the FACS, the PM1 event
// block the FADT names, the mailbox the DSDT names) ask this interface, which reads the
// tables as memory holds them: the RSDP, the RSDT it points to, the FADT the RSDT lists.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vboard {

class Board;

class AcpiTablesApi {
 public:
  static constexpr const char* kName = "acpi_tables";
  virtual ~AcpiTablesApi() = default;
  // Where a table is: "rsdp", "rsdt", "fadt", "facs", "dsdt" (and "filler" when the RSDT
  // has filler entries). Where the board placed it, else where the tables in memory say;
  // 0 when neither knows.
  virtual uint64_t table_address(const std::string& role) const = 0;
  // The FADT's fields as memory holds them (0 when there is no FADT or it is too short for
  // the field): FIRMWARE_CTRL, PM1a_EVT_BLK, SMI_CMD.
  virtual uint32_t fadt_firmware_ctrl() const = 0;
  virtual uint32_t fadt_pm1a_event_block() const = 0;
  virtual uint32_t fadt_smi_command() const = 0;
  // The value of a named 32-bit integer in the DSDT in memory (AML 08 'NAME' 0C value).
  virtual std::optional<uint32_t> dsdt_integer(const std::string& name) const = 0;
};


}  // namespace vboard
