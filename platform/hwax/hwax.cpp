// The HWAX operations over the current virtual board (driver_board.h: which board, and its
// lock while the operation runs). Every call is traced (kind "hwax");
// MapPhysToLin and AllocatePhysMemory consult the board's fault rules first. Nothing throws
// out of here: the callers are freestanding code without exceptions.
#include "hwax.h"

#include <cstdio>
#include <cstring>

#include "../vboard/board.h"
#include "driver_board.h"
#include "../vboard/profile.h"
#include "platform/vboard/current_board.h"

using vboard::Board;
using vboard::Current;
using vboard::TraceShape;

namespace {

// A halted board (power lost, reset) runs nothing: the driver's operations fail until the
// host opens the board again. Unmapping and freeing still work, so accounting stays exact.
bool Off(const Board& b) { return b.halted().has_value(); }

// Argument names and which of them are shown as hex (bit i = argument i).
constexpr TraceShape kGetPortVal{"hwax", "GetPortVal", 2, {"port", "size"}, 0b01, true, true};
constexpr TraceShape kSetPortVal{"hwax", "SetPortVal", 3, {"port", "value", "size"}, 0b011, true, false};
constexpr TraceShape kReadMsr{"hwax", "HWAX_ReadMSR", 1, {"index"}, 0b1, true, true};
constexpr TraceShape kWriteMsr{"hwax", "HWAX_WriteMSR", 2, {"index", "value"}, 0b11, true, false};
constexpr TraceShape kMap{"hwax", "MapPhysToLin", 2, {"address", "length"}, 0b01, true, true};
constexpr TraceShape kUnmap{"hwax", "UnmapPhysicalMemory", 1, {"handle"}, 0b1, true, false};
constexpr TraceShape kAllocate{"hwax", "AllocatePhysMemory", 2, {"size", "handle"}, 0b10, true, true};
constexpr TraceShape kFree{"hwax", "FreePhysMemory", 1, {"handle"}, 0b1, true, false};
constexpr TraceShape kSetPortValReg{
    "hwax", "SetPortValReg", 10,
    {"port", "value", "size", "r0", "r1", "r2", "r3", "r4", "r5", "r6"}, 0b1111111011, true, false};

bool ValidSize(uint32_t size) { return size == 1 || size == 2 || size == 4; }

uint64_t HandleValue(HWAX_HANDLE handle) { return reinterpret_cast<uintptr_t>(handle); }
HWAX_HANDLE ToHandle(uint64_t value) { return reinterpret_cast<HWAX_HANDLE>(static_cast<uintptr_t>(value)); }

// A model that throws is a bug in the board: say so loudly, trace it and fail the call.
template <class R, class F>
R Guarded(const char* op, R failure, F&& body) {
  try {
    return body();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "virtual board: %s: %s\n", op, e.what());
    try {
      Current().trace().record_failed("hwax", op, {{"exception", e.what()}});
    } catch (...) {
    }
  } catch (...) {
    std::fprintf(stderr, "virtual board: %s: unknown exception\n", op);
  }
  return failure;
}

void UndeclaredMsr(Board& b, const char* access, uint32_t index) {
  if (b.trace().enabled())
    b.trace().record_failed("cpu", "msr", {{"index", vboard::HexText(index)}, {"access", access},
                                           {"problem", "the processor has no such MSR (#GP)"}});
}

}  // namespace

extern "C" {

HWAX_API int BK_STDCALL GetPortVal(uint16_t port, uint32_t* value, uint32_t size) {
  return Guarded("GetPortVal", 0, [&] {
    hwax::DriverOperation operation;
    Board& b = operation.board();
    if (!value || !ValidSize(size) || Off(b)) {
      b.trace().record(kGetPortVal, {port, size}, 0, true);
      return 0;
    }
    // The call is traced before the device answers, so that what the device traces about
    // the read follows it.
    size_t event = b.trace().record(kGetPortVal, {port, size}, 0);
    uint32_t v = b.ports().read(port, size);
    std::memcpy(value, &v, size);  // low bytes only: the rest of *value is the caller's
    b.trace().complete(event, v);
    return 1;
  });
}

HWAX_API int BK_STDCALL SetPortVal(uint16_t port, uint32_t value, uint32_t size) {
  return Guarded("SetPortVal", 0, [&] {
    hwax::DriverOperation operation;
    Board& b = operation.board();
    if (!ValidSize(size) || Off(b)) {
      b.trace().record(kSetPortVal, {port, value, size}, 0, true);
      return 0;
    }
    b.trace().record(kSetPortVal, {port, value, size}, 1);
    b.ports().write(port, value, size);
    return 1;
  });
}

HWAX_API int BK_STDCALL HWAX_ReadMSR(uint32_t index, uint32_t* value) {
  return Guarded("HWAX_ReadMSR", 0, [&] {
    hwax::DriverOperation operation;
    Board& b = operation.board();
    if (!value || Off(b)) {
      b.trace().record(kReadMsr, {index}, 0, true);
      return 0;
    }
    size_t event = b.trace().record(kReadMsr, {index}, 0);
    std::optional<uint64_t> v = b.msrs().read(index);
    if (!v) {
      // The processor raises #GP for an MSR it does not have; the driver reports failure.
      b.trace().complete(event, 0, true);
      UndeclaredMsr(b, "read", index);
      return 0;
    }
    value[0] = static_cast<uint32_t>(*v);
    value[1] = static_cast<uint32_t>(*v >> 32);
    b.trace().complete(event, *v);
    return 1;
  });
}

HWAX_API int BK_STDCALL HWAX_WriteMSR(uint32_t index, uint32_t* value) {
  return Guarded("HWAX_WriteMSR", 0, [&] {
    hwax::DriverOperation operation;
    Board& b = operation.board();
    if (!value || Off(b)) {
      b.trace().record(kWriteMsr, {index, 0}, 0, true);
      return 0;
    }
    uint64_t v = value[0] | (uint64_t{value[1]} << 32);
    size_t event = b.trace().record(kWriteMsr, {index, v}, 1);
    if (!b.msrs().write(index, v)) {
      b.trace().complete(event, 0, true);
      UndeclaredMsr(b, "write", index);
      return 0;
    }
    return 1;
  });
}

HWAX_API void* BK_STDCALL MapPhysToLin(HWAX_PHYS address, uint32_t length, HWAX_HANDLE* handle) {
  return Guarded("MapPhysToLin", static_cast<void*>(nullptr), [&]() -> void* {
    hwax::DriverOperation operation;
    Board& b = operation.board();
    if (!handle || Off(b) || b.faults().should_fail("MapPhysToLin", address)) {
      b.trace().record(kMap, {address, length}, 0, true);
      return nullptr;
    }
    std::optional<vboard::Mapping> m = b.memory().map(address, length);
    if (!m) {
      b.trace().record(kMap, {address, length}, 0, true);
      return nullptr;
    }
    *handle = ToHandle(m->handle);
    // The result is traced as the handle: pointers differ from run to run.
    b.trace().record(kMap, {address, length}, m->handle);
    return m->pointer;
  });
}

HWAX_API int BK_STDCALL UnmapPhysicalMemory(HWAX_HANDLE handle, void* linear) {
  return Guarded("UnmapPhysicalMemory", 0, [&] {
    hwax::DriverOperation operation;
    Board& b = operation.board();
    bool ok = b.memory().unmap(HandleValue(handle), linear);
    b.trace().record(kUnmap, {HandleValue(handle)}, ok, !ok);
    return ok ? 1 : 0;
  });
}

HWAX_API HWAX_PHYS BK_STDCALL AllocatePhysMemory(uint32_t size, HWAX_HANDLE* handle) {
  return Guarded("AllocatePhysMemory", HWAX_PHYS{0}, [&]() -> HWAX_PHYS {
    hwax::DriverOperation operation;
    Board& b = operation.board();
    if (!handle || Off(b) || b.faults().should_fail("AllocatePhysMemory")) {
      b.trace().record(kAllocate, {size, 0}, 0, true);
      return 0;
    }
    uint64_t h = 0;
    uint64_t address = b.memory().allocate(size, &h);
    if (address == 0 || address > static_cast<HWAX_PHYS>(~HWAX_PHYS{0})) {
      if (address) b.memory().free(h);  // above what this build can address
      b.trace().record(kAllocate, {size, 0}, 0, true);
      return 0;
    }
    *handle = ToHandle(h);
    b.trace().record(kAllocate, {size, h}, address);
    return static_cast<HWAX_PHYS>(address);
  });
}

HWAX_API int BK_STDCALL FreePhysMemory(HWAX_HANDLE handle) {
  return Guarded("FreePhysMemory", 0, [&] {
    hwax::DriverOperation operation;
    Board& b = operation.board();
    bool ok = b.memory().free(HandleValue(handle));
    b.trace().record(kFree, {HandleValue(handle)}, ok, !ok);
    return ok ? 1 : 0;
  });
}

HWAX_API int BK_STDCALL SetPortValReg(uint16_t port, uint32_t value, uint32_t size, uint32_t r0,
                                      uint32_t r1, uint32_t r2, uint32_t r3, uint32_t r4,
                                      uint32_t r5, uint32_t r6) {
  return Guarded("SetPortValReg", 0, [&] {
    hwax::DriverOperation operation;
    Board& b = operation.board();
    if (!ValidSize(size) || Off(b)) {
      b.trace().record(kSetPortValReg, {port, value, size, r0, r1, r2, r3, r4, r5, r6}, 0, true);
      return 0;
    }
    b.trace().record(kSetPortValReg, {port, value, size, r0, r1, r2, r3, r4, r5, r6}, 1);
    vboard::SmiRegisters& pending = b.smi().pending();
    pending = vboard::SmiRegisters{{r0, r1, r2, r3, r4, r5, r6}};
    try {
      b.ports().write(port, value, size);
    } catch (...) {
      pending = vboard::SmiRegisters{};
      throw;
    }
    pending = vboard::SmiRegisters{};
    return 1;
  });
}

HWAX_API void BK_CDECL SEG32_CALLBACK(uintptr_t callback, HWAX_PROGRESS_RECORD record) {
  Guarded("SEG32_CALLBACK", 0, [&] {
    hwax::DriverOperation operation;
    Board& b = operation.board();
    if (b.trace().enabled()) {
      std::string bytes;
      for (uint8_t byte : record.bytes) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X", byte);
        bytes += hex;
      }
      b.trace().record("hwax", "SEG32_CALLBACK",
                       {{"callback", vboard::HexText(callback)}, {"record", bytes}},
                       callback != 0);
    }
    return 0;
  });
  // Outside the guard: the tool's own function, whatever it does, is not the board's.
  if (callback != 0) reinterpret_cast<HWAX_PROGRESS_FN>(callback)(record);
}

}  // extern "C"
