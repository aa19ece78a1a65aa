// Linux stand-ins for the kernel32 calls the deliverables make, over the current board:
// debug output into the board's capture, Sleep and GetTickCount on its virtual clock, and a
// kernel32 module whose GetSystemFirmwareTable exists only when the board's firmware serves it.
// LoadLibraryA fails while a fault rule "LoadLibraryA" fires.
#include "kernel32.h"

#include <cctype>
#include <cstdio>
#include <string>

#include "../vboard/board.h"
#include "../vboard/profile.h"
#include "platform/vboard/current_board.h"

namespace {

// The module handle LoadLibraryA("kernel32.dll") answers: never dereferenced, and the same
// in every run so that traces compare.
K32_MODULE const kKernel32Module = reinterpret_cast<K32_MODULE>(static_cast<uintptr_t>(0x7FFB0000));

bool EqualsNoCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
      return false;
  return *a == *b;
}

// Any exception from the board would cross into code compiled without them.
template <class R, class F>
R Guarded(const char* op, R failure, F&& body) {
  try {
    return body();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kernel32 stand-in: %s: %s\n", op, e.what());
  } catch (...) {
    std::fprintf(stderr, "kernel32 stand-in: %s: unknown exception\n", op);
  }
  return failure;
}

uint32_t BK_STDCALL GetSystemFirmwareTable(uint32_t provider, uint32_t table_id, void* buffer,
                                           uint32_t size) {
  return Guarded("GetSystemFirmwareTable", 0u, [&]() -> uint32_t {
    vboard::Board& b = vboard::Current();
    const vboard::FirmwareTableService& service = b.firmware_table_service();
    uint32_t result = service ? service(provider, table_id, buffer, size) : 0;
    if (b.trace().enabled())
      b.trace().record("kernel32", "GetSystemFirmwareTable",
                       {{"provider", vboard::HexText(provider)},
                        {"table_id", vboard::HexText(table_id)},
                        {"size", size}},
                       result);
    return result;
  });
}

}  // namespace

extern "C" {

K32_API void BK_STDCALL OutputDebugStringA(const char* text) {
  Guarded("OutputDebugStringA", 0, [&] {
    vboard::Current().debug_output(text ? text : "");
    return 0;
  });
}

K32_API void BK_STDCALL Sleep(uint32_t milliseconds) {
  Guarded("Sleep", 0, [&] {
    vboard::Board& b = vboard::Current();
    if (b.trace().enabled()) b.trace().record("kernel32", "Sleep", {{"ms", milliseconds}});
    b.clock().sleep(milliseconds);
    return 0;
  });
}

K32_API uint32_t BK_STDCALL GetTickCount(void) {
  return Guarded("GetTickCount", 0u, [] { return vboard::Current().clock().tick(); });
}

K32_API K32_MODULE BK_STDCALL LoadLibraryA(const char* name) {
  return Guarded("LoadLibraryA", K32_MODULE{nullptr}, [&]() -> K32_MODULE {
    bool ours = name && (EqualsNoCase(name, "kernel32.dll") || EqualsNoCase(name, "kernel32"));
    vboard::Board& b = vboard::Current();
    K32_MODULE module = ours && !b.faults().should_fail("LoadLibraryA") ? kKernel32Module : nullptr;
    if (b.trace().enabled())
      b.trace().record("kernel32", "LoadLibraryA", {{"name", name ? nlohmann::json(name) : nlohmann::json(nullptr)}},
                       vboard::HexText(reinterpret_cast<uintptr_t>(module)));
    return module;
  });
}

K32_API K32_PROC BK_STDCALL GetProcAddress(K32_MODULE module, const char* name) {
  return Guarded("GetProcAddress", K32_PROC{nullptr}, [&]() -> K32_PROC {
    // Values below 0x10000 are ordinals, not names.
    bool named = reinterpret_cast<uintptr_t>(name) >= 0x10000;
    vboard::Board& b = vboard::Current();
    K32_PROC proc = nullptr;
    if (module == kKernel32Module && named && std::string(name) == "GetSystemFirmwareTable" &&
        b.firmware_table_service())
      proc = reinterpret_cast<K32_PROC>(&GetSystemFirmwareTable);
    if (b.trace().enabled())
      b.trace().record("kernel32", "GetProcAddress",
                       {{"module", vboard::HexText(reinterpret_cast<uintptr_t>(module))},
                        {"name", named ? nlohmann::json(name) : nlohmann::json(reinterpret_cast<uintptr_t>(name))}},
                       proc != nullptr);
    return proc;
  });
}

}  // extern "C"
