// Finding a module's import slot of a kernel32 function (Windows builds only).
//
// A loaded module calls what it imports through its import address table; pointing one slot
// at another function changes what that module calls and nothing else. HWAX.dll does this to
// hand the deliverables the board's firmware tables under Wine (firmware_service_win.cpp),
// and the Wine test hosts to hand them their own.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>

namespace hwax {

// Whether `module` imports from the DLL named `dll` (case-insensitive).
inline bool ImportsFrom(HMODULE module, const char* dll);

// The slot of `function` imported by name from kernel32.dll in `module`, or null.
inline ULONG_PTR* Kernel32ImportSlot(HMODULE module, const char* function);

// Points the slot at `replacement`. False when the slot cannot be written.
inline bool RedirectSlot(ULONG_PTR* slot, const void* replacement) {
  DWORD protection = 0;
  if (!VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &protection)) return false;
  *slot = reinterpret_cast<ULONG_PTR>(replacement);
  DWORD ignored = 0;
  VirtualProtect(slot, sizeof *slot, protection, &ignored);
  return true;
}

namespace detail {
inline const IMAGE_IMPORT_DESCRIPTOR* FirstImport(HMODULE module) {
  const uint8_t* base = reinterpret_cast<const uint8_t*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.VirtualAddress == 0) return nullptr;
  return reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
}
}  // namespace detail

inline bool ImportsFrom(HMODULE module, const char* dll) {
  const uint8_t* base = reinterpret_cast<const uint8_t*>(module);
  for (auto* d = detail::FirstImport(module); d && d->Name != 0; ++d)
    if (_stricmp(reinterpret_cast<const char*>(base + d->Name), dll) == 0) return true;
  return false;
}

inline ULONG_PTR* Kernel32ImportSlot(HMODULE module, const char* function) {
  uint8_t* base = reinterpret_cast<uint8_t*>(module);
  for (auto* d = detail::FirstImport(module); d && d->Name != 0; ++d) {
    if (_stricmp(reinterpret_cast<const char*>(base + d->Name), "kernel32.dll") != 0) continue;
    // The name table lies beside the address table the loader filled.
    if (d->OriginalFirstThunk == 0) continue;
    const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const auto* by_name = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(by_name->Name), function) == 0)
        return reinterpret_cast<ULONG_PTR*>(&slots->u1.Function);
    }
  }
  return nullptr;
}

}  // namespace hwax
