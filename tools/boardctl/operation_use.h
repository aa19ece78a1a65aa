// Which items act on the SetItem operation bits, as the host must know them: the descriptor
// does not say. Only for these does a set with operation 0 leave everything as it was, and
// only the BIOS setup fields among them store a value cut to the field's width.
//
//   setup fields  the BIOS setup-variable items (fan modes, power-management and boot
//                 options, the ratio and overclocking modes, the external voltages, which
//                 store on ITEM_OP_SAVE and program on ITEM_OP_APPLY)
//   staged        the core ratios, staged and committed per operation, and the turbo
//                 profile, which stores only on ITEM_OP_SAVE
// Every other item acts on each SetItem whatever the operation holds ("Enter Bios
// Setting", the watchdog, the internal voltages, the cache and graphics ratios, ...).
#pragma once

#include <cstdint>

namespace boardctl {

enum class OperationUse { kIgnored, kSetupField, kStaged };

struct OperationUseRow {
  uint32_t first_id;
  uint32_t last_id;
  OperationUse use;
};

inline constexpr OperationUseRow kOperationUse[] = {
    {0x03020000, 0x0302FFFF, OperationUse::kSetupField},  // external voltages
    {0x03060013, 0x03060013, OperationUse::kStaged},      // "Performance Core Ratio"
    {0x03060015, 0x03060015, OperationUse::kStaged},      // "Efficient Core Ratio"
    {0x04070010, 0x04070010, OperationUse::kSetupField},  // "CPU Fan"
    {0x04070070, 0x04070070, OperationUse::kSetupField},  // "SYS Fan"
    {0x09060001, 0x09060001, OperationUse::kSetupField},  // "Customized ratio setting"
    {0x09080000, 0x09080000, OperationUse::kSetupField},  // "XQ Overclocking"
    {0x0B060024, 0x0B060024, OperationUse::kStaged},      // "Set Turbo Profile"
    {0x0B070060, 0x0B070075, OperationUse::kSetupField},  // power-management fields
    {0x10080003, 0x10080004, OperationUse::kSetupField},  // "Fast Boot", "Boot mode afer G3"
};

inline OperationUse OperationUseOf(uint32_t id) {
  for (const OperationUseRow& row : kOperationUse)
    if (id >= row.first_id && id <= row.last_id) return row.use;
  return OperationUse::kIgnored;
}

}  // namespace boardctl
