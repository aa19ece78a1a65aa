// Memory and wide-string routines for code that links no language runtime.
//
// Shared by the plug-in and the update library. Wide texts are UTF-16 (char16_t).
#pragma once

#include <cstdint>

// Number of 16-bit units before the first 0.
uint32_t WideLength(const char16_t* text);
// Offset of the first place where `data` holds the needle's units as ASCII bytes (the low
// byte of each unit), at any byte alignment; -1 when absent or the data is shorter.
int32_t FindWideInBytes(const void* data, uint32_t length, const char16_t* needle);
// 0 when the ranges are equal, else 1 + the offset of the first differing byte.
uint32_t CompareBytes(const void* a, const void* b, uint32_t length);
// Equal bytes, compared byte by byte, for short fixed patterns (GUIDs, markers).
inline bool BytesEqual(const uint8_t* a, const uint8_t* b, uint32_t length) {
  for (uint32_t i = 0; i < length; ++i)
    if (a[i] != b[i]) return false;
  return true;
}
// Copies last byte (or word) first, so a copy to a higher, overlapping address is safe.
void CopyBytes(void* destination, const void* source, uint32_t length);
// Sets the bytes, last first; returns the destination.
void* FillBytes(void* destination, uint8_t value, uint32_t length);
