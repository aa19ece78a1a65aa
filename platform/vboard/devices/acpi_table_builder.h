// The ACPI tables the board builds and places, from the profile's "acpi" section.
//
// An RSDP ("RSD PTR ", revision 0) sits in the 128 KiB BIOS area from 0xE0000 at the
// profile's offset. The RSDT, FACS, FADT, further tables, filler tables and DSDT follow one
// another in a table region at "tables_base", which leaves 8 KiB after the last table so
// that a reader may map two full pages at any of them. The DSDT's AML carries the profile's
// named 32-bit integers (Name (RAMB, 0x7FE00000) encodes as 08 'RAMB' 0C and the value),
// between optional raw AML before and after them. The tables the board builds point at one
// another and carry right checksums.
//
// Any table may be given instead, from a file or hex text (a table dumped from a real
// machine), and may carry an address of its own. Given bytes stay exactly as given, bad
// checksum, hardware-reduced FADT and all: only what the profile asks for changes them (a
// "fixup" of the pointers or the checksum, a "length" override, the FADT fields the "fadt"
// section names), and a table the board changed gets its checksum recomputed. A table at
// its own address keeps the pointers it holds; each gets memory of its own when no region
// of the profile holds it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "acpi_settings.h"

namespace vboard {

class Board;

namespace acpi {

// One table as the board places it.
struct Placed {
  std::string role;  // rsdt, facs, fadt, other-N, filler, dsdt
  Bytes bytes;
  const TableSource* source = nullptr;  // null for a table the board built
  uint64_t address = 0;
  bool changed = false;  // the board changed given bytes (checksum recomputed)
  uint64_t align = 16;
};

class TableBuilder {
 public:
  explicit TableBuilder(const AcpiSettings& settings) : s_(settings) {}
  // Lays the tables out, builds them and writes them into the board's memory, adding the
  // regions they need. Throws SettingError naming the key at fault.
  void Build(Board& board);

  // Where each table went, by role ("rsdp", "rsdt", "fadt", "facs", "dsdt", "filler",
  // "other-N"); empty before Build.
  const std::map<std::string, uint64_t>& addresses() const { return address_; }
  uint64_t rsdp_address() const { return rsdp_address_; }

 private:
  const TableSource* Given(const char* role) const;
  const TableSource* Override(const char* role) const;
  Placed Table(const char* role, uint64_t align, const Bytes& built_or_empty) const;
  void Layout();
  void LayOutFrom(uint64_t base);
  uint64_t TablesBase();
  Bytes BuildDsdt() const;
  uint64_t AddressOf(const std::string& role) const;
  std::vector<uint32_t> RsdtList() const;
  void FillRsdt(Placed& p) const;
  void FillFadt(Placed& p) const;
  Bytes BuildFadt() const;
  void Finish(Placed& p) const;
  void PlaceRsdp(Board& board);
  void PlaceTables(Board& board);
  void AddMemoryForOwnAddresses(Board& board);
  static std::string Label(const Placed& p);
  static std::string Where(const Placed& p);

  const AcpiSettings& s_;
  std::vector<Placed> tables_;
  std::map<std::string, uint64_t> address_;
  uint64_t rsdp_address_ = 0;
  uint64_t area_base_ = 0, area_size_ = 0;
  bool laid_out_ = false;
};

}  // namespace acpi
}  // namespace vboard
