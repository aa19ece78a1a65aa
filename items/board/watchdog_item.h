// "Watch Dog Timer": starts the Super I/O watchdog with a counter (the low byte of `value`)
// or stops it (0). Write-only, no lock, no read-back.
#pragma once

#include <cstdint>

#include "../framework/base_items.h"

namespace watchdog_registers {
// Logical device 0x0D register 0xF0: bits 3 and 4 belong to the watchdog; a start sets
// bit 3 alone, a stop clears both.
constexpr uint8_t kResetDevice = 0x0D, kResetRoute = 0xF0;
constexpr uint8_t kRouteMask = 0x18, kRouteReset = 0x08;
// Logical device 8: register 0x30 bit 4 enables the watchdog, 0xF9 holds its counter.
constexpr uint8_t kWatchdogDevice = 0x08, kWatchdogControl = 0x30, kWatchdogCounter = 0xF9;
constexpr uint8_t kWatchdogEnable = 0x10;
}  // namespace watchdog_registers

class C_WATCHDOG_ITEM : public C_ITEM {
 public:
  explicit C_WATCHDOG_ITEM(const ITEM_INFO& info) : C_ITEM(info) {}
  void SetItem(ITEM_STATUS* status) override;
};
