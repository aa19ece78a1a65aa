// ACPI table locator.
//
// A table is found either through the operating system's firmware-table service or, where
// that does not exist, by the physical-memory walk: the RSDP ("RSD PTR ") somewhere in the
// 128 KiB BIOS area below 1 MiB, its RSDT, and the RSDT's 32-bit entries. The XSDT and the
// 64-bit address fields are not used. Every window of physical memory is mapped just for the
// look it takes and released at once.
//
// The firmware hands us lengths and addresses; none of them may make us read past a mapping.
// A table whose Length is too small for its header counts as absent, an RSDT entry count is
// capped at what its 1060-byte mapping holds, and a signature match too close to the end of
// the BIOS area to carry its RsdtAddress is ignored.
#include "acpi_locator.h"

#include "../platform/kernel32/kernel32.h"
#include "acpi_layout.h"
#include "firmware_cache.h"
#include "hw_access.h"
#include "le_fields.h"
#include "memory_routines.h"

FirmwareCache g_firmware_cache;

namespace {

constexpr uint32_t kAcpiProvider = 0x41435049;  // 'ACPI', as GetSystemFirmwareTable takes it

constexpr uint32_t kBiosAreaBase = 0xE0000;
constexpr uint32_t kBiosAreaSize = 0x20000;  // up to the end of the first megabyte
constexpr uint32_t kRsdpSignatureLength = 7;  // "RSD PTR"; the trailing blank is not compared

constexpr uint32_t kMaxRsdtEntries = 256;
constexpr uint32_t kRsdtMapSize = kAcpiHeaderSize + 4 * kMaxRsdtEntries;  // 1060

constexpr uint32_t kFadtCopySize = 4096;

// Every FADT lookup of the plug-in copies into this buffer.
uint8_t g_fadt_copy[kFadtCopySize];

// The RsdtAddress of the first "RSD PTR" in the BIOS area, or 0.
uint32_t ScanForRsdt() {
  HWAX_HANDLE handle = nullptr;
  const uint8_t* area = static_cast<const uint8_t*>(MapPhysical(kBiosAreaBase, kBiosAreaSize, &handle));
  if (area == nullptr) return 0;
  // Search only where a match still has its 32-bit RsdtAddress inside the area.
  const uint32_t searched = kBiosAreaSize - (kRsdpRsdtAddress + 4) + kRsdpSignatureLength;
  const int32_t at = FindWideInBytes(area, searched, u"RSD PTR");
  const uint32_t rsdt = at < 0 ? 0 : LoadLe32(area + at + kRsdpRsdtAddress);
  UnmapPhysical(handle, const_cast<uint8_t*>(area));
  return rsdt;
}

// Whether the table at `address` starts with `signature`. Sets `mapped` false when its
// header cannot be mapped.
bool TableHasSignature(uint32_t address, uint32_t signature, bool* mapped) {
  HWAX_HANDLE handle = nullptr;
  uint8_t* header = static_cast<uint8_t*>(MapPhysical(address, kAcpiHeaderSize, &handle));
  *mapped = header != nullptr;
  if (header == nullptr) return false;
  const bool match = LoadLe32(header) == signature;
  UnmapPhysical(handle, header);
  return match;
}

// Whether the table at `address` has, at offset 40, the address of a table that begins with
// "DSDT": how a FADT is recognised by its shape. Sets `mapped` false when the table's first
// 44 bytes cannot be mapped; a DSDT address that cannot be mapped is simply no match.
bool PointsToDsdt(uint32_t address, bool* mapped) {
  HWAX_HANDLE handle = nullptr;
  uint8_t* table = static_cast<uint8_t*>(MapPhysical(address, kFadtDsdt + 4, &handle));
  *mapped = table != nullptr;
  if (table == nullptr) return false;
  const uint32_t dsdt_address = LoadLe32(table + kFadtDsdt);
  bool match = false;
  HWAX_HANDLE dsdt_handle = nullptr;
  uint8_t* dsdt = static_cast<uint8_t*>(MapPhysical(dsdt_address, kAcpiHeaderSize, &dsdt_handle));
  if (dsdt != nullptr) {
    match = CompareBytes(dsdt, "DSDT", 4) == 0;
    UnmapPhysical(dsdt_handle, dsdt);
  }
  UnmapPhysical(handle, table);
  return match;
}

// Copies the FADT into g_fadt_copy. The copy is cleared first, so fields past the end of a
// short FADT read 0 ("not found") instead of an earlier table's bytes.
bool CopyFadt() {
  FillBytes(g_fadt_copy, 0, kFadtCopySize);
  return GetAcpiTable(AcpiSignature("FACP"), g_fadt_copy, kFadtCopySize) != 0;
}

}  // namespace

uint32_t GetAcpiTable(uint32_t signature, void* buffer, uint32_t size) {
  K32_MODULE kernel32 = LoadLibraryA("kernel32.dll");
  if (kernel32 == nullptr) return 0;
  K32_PROC proc = GetProcAddress(kernel32, "GetSystemFirmwareTable");
  if (proc != nullptr) {
    auto service = reinterpret_cast<K32_GET_SYSTEM_FIRMWARE_TABLE>(proc);
    const uint32_t copied = service(kAcpiProvider, signature, buffer, size);
    return copied > 0 && copied <= size ? 1 : 0;
  }

  // No service: the table walk. The table's Length is only read once the mapping holds it.
  // A table longer than the buffer fails as it does through the service: a cut copy is not
  // the table.
  const uint32_t address = FindAcpiTable(signature);
  if (address == 0 || size < kAcpiHeaderSize) return 0;
  HWAX_HANDLE handle = nullptr;
  uint8_t* table = static_cast<uint8_t*>(MapPhysical(address, size, &handle));
  if (table == nullptr) return 0;
  const uint32_t length = LoadLe32(table + kAcpiLengthField);
  const bool usable = length >= kAcpiHeaderSize && length <= size;
  if (usable) CopyBytes(buffer, table, length);
  UnmapPhysical(handle, table);
  return usable ? 1 : 0;
}

uint32_t FindAcpiTable(uint32_t signature) {
  if (g_firmware_cache.rsdt_address == 0) {
    g_firmware_cache.rsdt_address = ScanForRsdt();
    if (g_firmware_cache.rsdt_address == 0) return 0;
  }

  HWAX_HANDLE rsdt_handle = nullptr;
  const uint8_t* rsdt =
      static_cast<const uint8_t*>(MapPhysical(g_firmware_cache.rsdt_address, kRsdtMapSize, &rsdt_handle));
  if (rsdt == nullptr) return 0;
  const uint32_t length = LoadLe32(rsdt + kAcpiLengthField);
  uint32_t entries = length < kAcpiHeaderSize ? 0 : (length - kAcpiHeaderSize) / 4;
  if (entries > kMaxRsdtEntries) entries = kMaxRsdtEntries;

  uint32_t result = 0;
  bool mapped = true;
  for (uint32_t i = 0; i < entries && result == 0 && mapped; ++i) {
    const uint32_t entry = LoadLe32(rsdt + kAcpiHeaderSize + 4 * i);
    if (TableHasSignature(entry, signature, &mapped)) result = entry;
  }
  // A FADT is also known by its shape: its DSDT field points to a "DSDT".
  if (result == 0 && mapped && signature == AcpiSignature("FACP")) {
    for (uint32_t i = 0; i < entries && result == 0 && mapped; ++i) {
      const uint32_t entry = LoadLe32(rsdt + kAcpiHeaderSize + 4 * i);
      if (PointsToDsdt(entry, &mapped)) result = entry;
    }
  }
  UnmapPhysical(rsdt_handle, const_cast<uint8_t*>(rsdt));
  return result;
}

uint16_t GetPmEventPort() {
  if (g_firmware_cache.pm1a_event_port == 0 && CopyFadt())
    g_firmware_cache.pm1a_event_port = LoadLe16(g_fadt_copy + kFadtPm1aEventBlock);
  return g_firmware_cache.pm1a_event_port;
}

uint32_t GetFacsAddress() {
  if (g_firmware_cache.facs_address == 0 && CopyFadt())
    g_firmware_cache.facs_address = LoadLe32(g_fadt_copy + kFadtFirmwareCtrl);
  return g_firmware_cache.facs_address;
}
