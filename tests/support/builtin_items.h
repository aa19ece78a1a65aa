// The items groups 0x03, 0x04, 0x06, 0x09, 0x0B, 0x0E and 0x11 register on the built-in board, in registration order:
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

// Eight public items; the sixteen fan source lists stay internal.
inline constexpr uint32_t kFanGroup[] = {
    0x040600A0, 0x04070010, 0x04070070, 0x04060018, 0x04070078, 0x04060022, 0x040D002B, 0x0406002C,
};

inline constexpr uint32_t kSensorGroup[] = {
    0x060600A0, 0x06030012, 0x06030015, 0x06030014, 0x06040013, 0x06040073,
    0x06020011, 0x06020061, 0x06020062, 0x06020063, 0x06020064,
};

inline constexpr uint32_t kWatchdogGroup[] = {0x110600A0, 0x11060007};

}  // namespace builtin_items
