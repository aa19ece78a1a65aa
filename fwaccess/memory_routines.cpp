// Memory and wide-string routines for code that links no language runtime.
//
// CompareBytes and CopyBytes work in 32-bit words when both addresses and the length are
// word multiples (the ACPI tables and mailbox records they mostly handle are), and byte by
// byte otherwise. Copies and fills run from the last byte down.
#include "memory_routines.h"

#include <cstddef>

namespace {

// Word access to memory of any type.
typedef uint32_t __attribute__((may_alias)) Word;

bool WordAligned(const void* a, const void* b, uint32_t length) {
  return ((uintptr_t(a) | uintptr_t(b) | length) & 3) == 0;
}

}  // namespace

uint32_t WideLength(const char16_t* text) {
  uint32_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

int32_t FindWideInBytes(const void* data, uint32_t length, const char16_t* needle) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  uint32_t needle_length = WideLength(needle);
  if (length < needle_length) return -1;
  for (uint32_t i = 0; i <= length - needle_length; ++i) {
    uint32_t j = 0;
    while (j < needle_length && bytes[i + j] == uint8_t(needle[j])) ++j;
    if (j == needle_length) return int32_t(i);
  }
  return -1;
}

uint32_t CompareBytes(const void* a, const void* b, uint32_t length) {
  const uint8_t* x = static_cast<const uint8_t*>(a);
  const uint8_t* y = static_cast<const uint8_t*>(b);
  uint32_t i = 0;
  if (WordAligned(a, b, length)) {
    while (i < length &&
           *reinterpret_cast<const Word*>(x + i) == *reinterpret_cast<const Word*>(y + i))
      i += 4;
  }
  for (; i < length; ++i) {
    if (x[i] != y[i]) return i + 1;
  }
  return 0;
}

void CopyBytes(void* destination, const void* source, uint32_t length) {
  uint8_t* to = static_cast<uint8_t*>(destination);
  const uint8_t* from = static_cast<const uint8_t*>(source);
  if (WordAligned(destination, source, length)) {
    for (uint32_t i = length; i != 0; i -= 4)
      *reinterpret_cast<Word*>(to + i - 4) = *reinterpret_cast<const Word*>(from + i - 4);
  } else {
    for (uint32_t i = length; i != 0; --i) to[i - 1] = from[i - 1];
  }
}

void* FillBytes(void* destination, uint8_t value, uint32_t length) {
  uint8_t* to = static_cast<uint8_t*>(destination);
  for (uint32_t i = length; i != 0; --i) to[i - 1] = value;
  return destination;
}
