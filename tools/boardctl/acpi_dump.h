// A machine's ACPI dump as a board profile's "acpi" section.
//
// A dump directory holds one binary file per table, as `acpidump -b` writes them (dsdt.dat,
// facp.dat, ssdt1.dat, rsdp.dat, ...) or as Linux shows them under /sys/firmware/acpi/tables
// (DSDT, FACP, SSDT1, ...; subfolders are not read). A file is taken for the table its own
// bytes name: an RSDP by "RSD PTR ", any other table by its signature, when its header's
// Length is the file's size. The dump says where a table was only through the pointers the
// tables hold: the RSDP's RsdtAddress gives the RSDT, the FADT's FIRMWARE_CTRL and DSDT (or
// their 64-bit forms) give the FACS and the DSDT; those keep their addresses. The RSDT's
// entries do not say which table each one is, so the FADT and the other tables go where the
// board lays them out, and the RSDT's entries are pointed at them. Of several DSDTs (a
// machine's and a recompiled copy) the one the FADT points to is taken and the others are
// listed as skipped.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace boardctl {

struct ImportedTable {
  std::string signature;
  std::filesystem::path file;
  std::optional<uint64_t> address;  // kept from the dump; empty: the board lays it out
  std::string where;                // how its address was decided, in words
};

struct AcpiImport {
  nlohmann::json acpi;  // the profile's "acpi" section
  std::vector<ImportedTable> tables;
  std::vector<std::string> skipped;  // files that are not tables the board uses, and why
  std::vector<std::string> moved;    // tables whose dump address the board cannot keep, and why
  // Named integers the DSDT publishes (RAMB, FLHB, ANVM), when it has them.
  std::optional<uint32_t> ramb, flhb, anvm;
};

// Throws UsageError for a directory that cannot be read, holds no DSDT or FADT, holds one
// of the single tables twice, or several DSDTs of which none is the FADT's.
AcpiImport ImportAcpiDump(const std::filesystem::path& dir);

}  // namespace boardctl
