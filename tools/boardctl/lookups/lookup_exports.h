// The C surface of boardctl_lookups.so (lookup_exports.cpp), shared with the host side
// (firmware_lookups.h beside it). Plain C types only: the library is freestanding.
#pragma once

#include <cstdint>

struct LookupCacheView {
  uint32_t rsdt_address, pm1a_event_port, facs_address, smi_command_port;
};

// LookupDsdtRecord's names, as the update library looks them up.
inline constexpr uint32_t kLookupFlhb = 1;
inline constexpr uint32_t kLookupAnvm = 2;
