// "Enter Bios Setting": asks the firmware to open its setup screen on the next boot.
//
// Every SetItem sets bit 0 of the first byte of the UEFI global variable "OsIndications"
// (EFI_OS_INDICATIONS_BOOT_TO_FW_UI), keeping the byte's other bits; `value` and `operation`
// are not looked at, and nothing withdraws the request. GetItem is unsupported. When the
// byte's GET did not reach the firmware nothing is written; either request failing to reach
// it answers 0.
#pragma once

#include "../framework/base_items.h"

class C_ENTER_SETUP_ITEM : public C_ITEM {
 public:
  explicit C_ENTER_SETUP_ITEM(const ITEM_INFO& info) : C_ITEM(info) {}
  void SetItem(ITEM_STATUS* status) override;
};
