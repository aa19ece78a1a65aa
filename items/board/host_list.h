// The lists of 32-bit entries a host passes in ITEM_STATUS `buffer`/`buffer_size`.
//
// A list ends at its first 0xFFFFFFFF entry or at the last whole entry inside `buffer_size`,
// whichever comes first; a null buffer is an empty list. The count is 32 bits wide, so a
// long list never wraps to a short one.
#pragma once

#include <cstdint>

#include "../framework/item_types.h"

constexpr uint32_t kListEnd = 0xFFFFFFFF;

inline uint32_t HostListLength(const ITEM_STATUS* status) {
  if (status->buffer == nullptr) return 0;
  const uint32_t capacity = status->buffer_size / 4;
  uint32_t n = 0;
  while (n < capacity && status->buffer[n] != kListEnd) ++n;
  return n;
}

// Whether `entries` entries fit in the host's buffer.
inline bool HostListFits(const ITEM_STATUS* status, uint32_t entries) {
  return status->buffer != nullptr && status->buffer_size / 4 >= entries;
}
