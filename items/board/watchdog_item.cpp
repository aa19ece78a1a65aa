// The watchdog's three registers, each changed in its own configuration sequence.
#include "watchdog_item.h"

#include "super_io.h"

namespace {

// Logical device 0x0D register 0xF0: bits 3 and 4 belong to the watchdog; a start sets
// bit 3 alone, a stop clears both.
constexpr uint8_t kResetDevice = 0x0D, kResetRoute = 0xF0;
constexpr uint8_t kRouteMask = 0x18, kRouteReset = 0x08;
// Logical device 8: register 0x30 bit 4 enables the watchdog, 0xF9 holds its counter.
constexpr uint8_t kWatchdogDevice = 0x08, kWatchdogControl = 0x30, kWatchdogCounter = 0xF9;
constexpr uint8_t kWatchdogEnable = 0x10;

}  // namespace

void C_WATCHDOG_ITEM::SetItem(ITEM_STATUS* status) {
  const uint8_t counter = uint8_t(status->value);
  uint8_t route;
  SioReadRegister(kResetDevice, kResetRoute, &route);
  route = uint8_t(route & ~kRouteMask);
  if (counter != 0) route = uint8_t(route | kRouteReset);
  SioWriteRegister(kResetDevice, kResetRoute, route);

  uint8_t control;
  SioReadRegister(kWatchdogDevice, kWatchdogControl, &control);
  control = counter != 0 ? uint8_t(control | kWatchdogEnable) : uint8_t(control & ~kWatchdogEnable);
  SioWriteRegister(kWatchdogDevice, kWatchdogControl, control);

  SioWriteRegister(kWatchdogDevice, kWatchdogCounter, counter);
  status->status = ITEM_STATUS_OK;
}
