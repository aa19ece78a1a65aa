// The board's firmware tables for the deliverables under Wine (Windows builds only).
//
// The deliverables ask kernel32 for GetSystemFirmwareTable at run time and, when it exists,
// take its answer as final (no walk of physical memory then). On Windows the service answers
// the tables of the firmware the machine booted; here the firmware is the virtual board's,
// which Wine's service does not know (it answers 0 for every 'ACPI' table). So HWAX.dll, as
// it is attached, points the kernel32 GetProcAddress import of every loaded module that
// imports HWAX.dll at its own, which answers "GetSystemFirmwareTable" with the board's
// service (the one the native kernel32 stand-in hands out) and passes every other lookup on.
// The deliverables themselves are unchanged, and a program needs to do nothing.
#include <windows.h>

#include <psapi.h>

#include <cstring>
#include <vector>

#include "../vboard/profile.h"
#include "driver_board.h"
#include "import_slot.h"

namespace hwax {

namespace {

UINT WINAPI BoardFirmwareTable(DWORD provider, DWORD table_id, PVOID buffer, DWORD size) {
  try {
    DriverOperation operation;
    vboard::Board& b = operation.board();
    const vboard::FirmwareTableService& service = b.firmware_table_service();
    const uint32_t result = service ? service(provider, table_id, buffer, size) : 0;
    if (b.trace().enabled())
      b.trace().record("kernel32", "GetSystemFirmwareTable",
                       {{"provider", vboard::HexText(provider)}, {"table_id", vboard::HexText(table_id)},
                        {"size", size}},
                       result);
    return result;
  } catch (...) {
    return 0;
  }
}

FARPROC WINAPI DriverGetProcAddress(HMODULE module, LPCSTR name) {
  const bool named = (reinterpret_cast<uintptr_t>(name) >> 16) != 0;  // else an ordinal
  if (named && module == GetModuleHandleA("kernel32.dll") && std::strcmp(name, "GetSystemFirmwareTable") == 0)
    return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&BoardFirmwareTable));
  return GetProcAddress(module, name);
}

}  // namespace

void ServeFirmwareTablesToImporters() {
  std::vector<HMODULE> modules(256);
  DWORD needed = 0;
  if (!K32EnumProcessModules(GetCurrentProcess(), modules.data(), DWORD(modules.size() * sizeof(HMODULE)), &needed))
    return;
  modules.resize(std::min<size_t>(modules.size(), needed / sizeof(HMODULE)));
  for (HMODULE module : modules) {
    if (!ImportsFrom(module, "HWAX.dll")) continue;
    ULONG_PTR* slot = Kernel32ImportSlot(module, "GetProcAddress");
    if (slot && *slot != reinterpret_cast<ULONG_PTR>(&DriverGetProcAddress))
      RedirectSlot(slot, reinterpret_cast<const void*>(&DriverGetProcAddress));
  }
}

}  // namespace hwax
