// The items groups 0x03, 0x09, 0x0B and 0x0E register on the built-in board, in registration order:
// what the native plug-in and the Windows plug-in under Wine must both offer. Plain data,
// shared by the native tests and the Wine host.
#pragma once

#include <cstdint>

namespace builtin_items {

inline constexpr uint32_t kCpuGroup[] = {
    0x030600A0, 0x03010011, 0x03010060, 0x030600F0, 0x030600F5, 0x030600F9, 0x03060013,
    0x03060015, 0x030600FD, 0x03060F0A, 0x030D0012, 0x030D0022, 0x030D0026, 0x030D0028,
    0x03020027, 0x0302001B, 0x03020034, 0x03020035, 0x03020036, 0x03020037, 0x03020038,
    0x03020039, 0x03020061,
};

inline constexpr uint32_t kOverclockGroup[] = {0x090600A0, 0x09060001, 0x09080000};
inline constexpr uint32_t kLoadLineGroup[] = {0x0E0600A0, 0x0E080020, 0x0E08002A};

// Twenty public initialisers; "Set Turbo Profile" stays internal.
inline constexpr uint32_t kPowerGroup[] = {
    0x0B0600A0, 0x0B060001, 0x0B070060, 0x0B070061, 0x0B070062, 0x0B070063, 0x0B070064,
    0x0B070065, 0x0B070066, 0x0B070067, 0x0B070068, 0x0B070069, 0x0B070070, 0x0B070071,
    0x0B070072, 0x0B070073, 0x0B070074, 0x0B070075, 0x0B060055,
};

}  // namespace builtin_items
