// The four PCH-pad switched rails (gpio_rail_item.h): reading, saving and applying each
// rail's level through its pad.
#include "gpio_rail_item.h"

#include "../hardware/pch_gpio.h"

void C_GPIO_RAIL_VOLTAGE::GetItem(ITEM_STATUS* status) {
  status->value = PchGpioGetPadMode(pad_) == kPadModeOutputHigh ? 1 : 0;
  status->status = ITEM_STATUS_OK;
}

void C_GPIO_RAIL_VOLTAGE::SetItem(ITEM_STATUS* status) {
  // A save that did not reach the firmware answers 0; the pad is switched all the same.
  const bool saved = !(status->operation & ITEM_OP_SAVE) || WriteValue(status->value + 1);
  if (status->operation & ITEM_OP_APPLY) {
    if (status->value & 1)
      PchGpioSetOutput(pad_, 1);
    else
      PchGpioSetInput(pad_);
  }
  status->status = saved ? ITEM_STATUS_OK : ITEM_STATUS_FAILED;
}
