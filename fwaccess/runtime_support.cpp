// memcpy, memset, memmove and memcmp for the calls the compiler emits on its own (structure
// copies, zeroing of locals). The deliverables link no C runtime, so they carry these
// themselves, hidden so that they never leave the library.
//
// The loops must not be turned back into calls of the functions they implement.
#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#define BK_RUNTIME_VISIBILITY  // a DLL exports only what its .def lists
#else
#define BK_RUNTIME_VISIBILITY visibility("hidden"),
#endif
// GCC needs telling; clang recognises no loop idiom as a library call under -ffreestanding.
#if defined(__clang__)
#define BK_RUNTIME_NO_IDIOMS
#else
#define BK_RUNTIME_NO_IDIOMS , optimize("no-tree-loop-distribute-patterns")
#endif
#define BK_RUNTIME_ROUTINE \
  extern "C" __attribute__((BK_RUNTIME_VISIBILITY used BK_RUNTIME_NO_IDIOMS))

BK_RUNTIME_ROUTINE void* memcpy(void* destination, const void* source, size_t length) {
  uint8_t* to = static_cast<uint8_t*>(destination);
  const uint8_t* from = static_cast<const uint8_t*>(source);
  for (size_t i = 0; i < length; ++i) to[i] = from[i];
  return destination;
}

BK_RUNTIME_ROUTINE void* memmove(void* destination, const void* source, size_t length) {
  uint8_t* to = static_cast<uint8_t*>(destination);
  const uint8_t* from = static_cast<const uint8_t*>(source);
  if (to < from) {
    for (size_t i = 0; i < length; ++i) to[i] = from[i];
  } else {
    for (size_t i = length; i != 0; --i) to[i - 1] = from[i - 1];
  }
  return destination;
}

BK_RUNTIME_ROUTINE void* memset(void* destination, int value, size_t length) {
  uint8_t* to = static_cast<uint8_t*>(destination);
  for (size_t i = 0; i < length; ++i) to[i] = uint8_t(value);
  return destination;
}

BK_RUNTIME_ROUTINE int memcmp(const void* a, const void* b, size_t length) {
  const uint8_t* x = static_cast<const uint8_t*>(a);
  const uint8_t* y = static_cast<const uint8_t*>(b);
  for (size_t i = 0; i < length; ++i) {
    if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
  }
  return 0;
}
