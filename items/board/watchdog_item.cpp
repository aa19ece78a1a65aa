// The watchdog's three registers, each changed in its own configuration sequence.
#include "watchdog_item.h"

#include "super_io.h"

using namespace watchdog_registers;

// Starts or stops the watchdog by programming reset route, enable bit and counter, in that order.
// Only the low byte of the value counts, so 0x100 stops it just like 0.
void C_WATCHDOG_ITEM::SetItem(ITEM_STATUS* status) {
  const uint8_t counter = uint8_t(status->value);
  uint8_t route;
  SioReadRegister(kResetDevice, kResetRoute, &route);
  // Bits outside the mask are written back as read.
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
