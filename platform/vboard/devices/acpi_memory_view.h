// The firmware's view of the ACPI tables: memory's, read afresh at every question. The RSDP
// is where the board put it, else the first one at a 16-byte boundary of the BIOS area; then
// the RSDT it points to, the tables that lists, the FADT among them (by signature, else by a
// DSDT field that points at a DSDT) and the FACS and DSDT the FADT names (the 64-bit fields
// where the 32-bit ones are 0). An address that no memory holds reads as absent (0).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vboard {

class PhysicalMemory;

namespace acpi {

class MemoryView {
 public:
  explicit MemoryView(PhysicalMemory& memory) : memory_(memory) {}
  // Where the board put the RSDP (0: search the BIOS area).
  void set_rsdp(uint64_t address) { rsdp_ = address; }

  std::optional<uint32_t> Mem32(uint64_t at) const;
  // A table's Length field.
  std::optional<uint32_t> Length(uint64_t table) const { return Mem32(table + 4); }
  bool HasSignature(uint64_t table, uint32_t signature) const { return Mem32(table) == signature; }

  uint64_t RsdpAddress() const;
  uint64_t RsdtAddress() const;
  std::vector<uint64_t> RsdtEntries() const;
  uint64_t FadtAddress() const;
  // A FADT field inside the table's Length; 0 otherwise.
  uint32_t FadtField(size_t offset) const;
  uint64_t DsdtAddress() const;
  uint64_t FacsAddress() const;
  // The value of a named 32-bit integer in the DSDT (AML 08 'NAME' 0C value).
  std::optional<uint32_t> DsdtInteger(const std::string& name) const;

 private:
  uint64_t FadtField64(size_t offset) const;

  PhysicalMemory& memory_;
  uint64_t rsdp_ = 0;
};

}  // namespace acpi
}  // namespace vboard
