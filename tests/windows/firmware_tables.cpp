// The board's ACPI tables through a redirected GetProcAddress import.
#include "firmware_tables.h"

#include <cstring>
#include <optional>
#include <vector>

#include "fwaccess/acpi_layout.h"
#include "fwaccess/le_fields.h"
#include "platform/hwax/hwax.h"
#include "platform/hwax/import_slot.h"

namespace wintest {

namespace {

constexpr DWORD kAcpiProvider = 0x41435049;  // 'ACPI'
// The area runs from 0xE0000 up to 0x100000, the end of the first megabyte.
constexpr uint32_t kBiosAreaBase = 0xE0000;
constexpr uint32_t kBiosAreaSize = 0x20000;

// Counts each call, refused ones included, so a host can compare the number before and after a
// library call.
uint32_t g_calls = 0;

// `length` bytes of the board's physical memory at `address`, or nothing when no region
// holds them.
std::optional<std::vector<uint8_t>> ReadPhysical(uint32_t address, uint32_t length) {
  // The bytes are copied out before the view is unmapped, so callers never hold a pointer into the
  // mapping.
  HWAX_HANDLE handle = nullptr;
  void* view = MapPhysToLin(address, length, &handle);
  if (view == nullptr) return std::nullopt;
  const uint8_t* bytes = static_cast<const uint8_t*>(view);
  std::vector<uint8_t> out(bytes, bytes + length);
  UnmapPhysicalMemory(handle, view);
  return out;
}

std::optional<uint32_t> Read32(uint32_t address) {
  auto bytes = ReadPhysical(address, 4);
  if (!bytes) return std::nullopt;
  return LoadLe32(bytes->data());
}

// The RSDT's address from the first "RSD PTR " in the BIOS area, at any byte offset.
std::optional<uint32_t> FindRsdt() {
  auto area = ReadPhysical(kBiosAreaBase, kBiosAreaSize);
  if (!area) return std::nullopt;
  // The bound keeps the whole address field inside the area, and with it the signature, which
  // comes earlier in the structure.
  for (uint32_t at = 0; at + kRsdpRsdtAddress + 4 <= area->size(); ++at)
    if (std::memcmp(area->data() + at, "RSD PTR ", 8) == 0)
      return LoadLe32(area->data() + at + kRsdpRsdtAddress);
  return std::nullopt;
}

// The address of the table with `signature` among the RSDT's entries, or the FADT's DSDT.
std::optional<uint32_t> FindTable(uint32_t signature) {
  const std::optional<uint32_t> rsdt = FindRsdt();
  if (!rsdt) return std::nullopt;
  const std::optional<uint32_t> length = Read32(*rsdt + kAcpiLengthField);
  // The length includes the header. A smaller one would make the unsigned subtraction below wrap
  // into a huge entry count; with the 36-byte header, a length of 52 gives 4 entries.
  if (!length || *length < kAcpiHeaderSize) return std::nullopt;
  std::optional<uint32_t> dsdt;
  for (uint32_t i = 0; i < (*length - kAcpiHeaderSize) / 4; ++i) {
    const std::optional<uint32_t> entry = Read32(*rsdt + kAcpiHeaderSize + 4 * i);
    const std::optional<uint32_t> found = entry ? Read32(*entry) : std::nullopt;
    // An entry that cannot be read is skipped, so it does not hide the tables after it.
    if (!found) continue;
    if (*found == signature) return entry;
    // The RSDT does not list the DSDT; only the FADT, whose signature is "FACP", points to it. The
    // address is kept until the loop has looked at the other entries.
    if (*found == Tag4("FACP")) dsdt = Read32(*entry + kFadtDsdt);
  }
  if (signature == Tag4("DSDT") && dsdt && Read32(*dsdt) == signature) return dsdt;
  return std::nullopt;
}

FARPROC WINAPI HostGetProcAddress(HMODULE module, LPCSTR name) {
  // An ordinal is a small number in place of a pointer, so this test must come before strcmp reads
  // the name.
  const bool named = (reinterpret_cast<uintptr_t>(name) >> 16) != 0;  // else an ordinal
  if (named && module == GetModuleHandleA("kernel32.dll") &&
      std::strcmp(name, "GetSystemFirmwareTable") == 0)
    return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&BoardFirmwareTable));
  // This call goes through the host's own import, not the redirected slot of the loaded module, so
  // it does not come back here.
  return GetProcAddress(module, name);
}

}  // namespace

bool ServeBoardFirmwareTables(HMODULE module) {
  if (module == nullptr) return false;
  // Only this module's slot changes. An address the module looked up earlier stays as it was, so
  // call this before the module first asks for the function.
  ULONG_PTR* slot = hwax::Kernel32ImportSlot(module, "GetProcAddress");
  return slot != nullptr && hwax::RedirectSlot(slot, reinterpret_cast<const void*>(&HostGetProcAddress));
}

UINT WINAPI BoardFirmwareTable(DWORD provider, DWORD table_id, PVOID buffer, DWORD size) {
  ++g_calls;
  if (provider != kAcpiProvider) return 0;
  // The id is compared with the table's first four bytes read as a little-endian number, so it has
  // the byte order of the signature in memory, unlike the provider constant.
  const std::optional<uint32_t> at = FindTable(table_id);
  const std::optional<uint32_t> length = at ? Read32(*at + kAcpiLengthField) : std::nullopt;
  if (!length) return 0;
  // With no buffer, or one that is too small, nothing is copied but the full size is still
  // returned, so a caller can ask for the size first and then call again.
  if (buffer != nullptr && *length <= size) {
    auto table = ReadPhysical(*at, *length);
    if (!table) return 0;
    std::memcpy(buffer, table->data(), table->size());
  }
  return *length;
}

uint32_t BoardFirmwareTableCalls() { return g_calls; }

}  // namespace wintest
