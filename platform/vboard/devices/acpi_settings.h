// The profile's "acpi" section (docs/board-profile.md), read and checked: what the board
// builds, which tables are given as bytes (a machine's own, from a file or hex text), and
// where they go.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "acpi_table_format.h"

namespace vboard {

class Board;
class ProfileNode;

namespace acpi {

constexpr uint64_t kDefaultRsdpOffset = 0x104A0;
constexpr uint64_t kDefaultTablesBase = 0x7FF00000;
constexpr uint64_t kDefaultPm1aEventBlock = 0x1800;

// A table the profile gives or overrides (by role, or one of the further tables), and what
// the board may change in it.
struct TableSource {
  std::string pointer;            // "/acpi/tables/fadt", for errors
  std::optional<Bytes> bytes;     // from "file" or "hex"
  std::optional<uint32_t> length; // header Length override
  std::optional<uint64_t> address;
  bool fix_pointers = false;      // point the table at where the board put the others
  bool fix_checksum = false;
};

// A named 32-bit integer the built DSDT carries.
struct Name {
  std::string name;
  uint32_t value;
};

struct AcpiSettings {
  uint64_t rsdp_offset = kDefaultRsdpOffset;
  std::optional<uint64_t> tables_base;
  bool firmware_table_service = true;
  bool from_memory = false;
  std::string fadt_signature = "FACP";
  std::optional<uint32_t> smi_cmd, pm1a_evt_blk, firmware_ctrl, dsdt_address;
  std::vector<Name> names;
  Bytes aml_before, aml_after;
  uint32_t filler_entries = 0;
  std::map<std::string, TableSource> tables;  // by role: rsdp, rsdt, fadt, facs, dsdt
  std::vector<TableSource> others;            // further tables the RSDT lists after the FADT
};

// Reads the section; a file the section names is read (and kept) through the board.
// `default_smi_port` is the FADT's SMI_CMD unless the section names one. Throws
// SettingError naming the key.
AcpiSettings ReadSettings(Board& board, const ProfileNode& acpi, uint64_t default_smi_port);

}  // namespace acpi
}  // namespace vboard
