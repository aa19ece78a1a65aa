// "DRAM Voltage", "CPU Input Voltage" and "PLL Termination Voltage": the rail-offset device
// at SMBus address 0x10, one register per rail holding the distance from the item's default
// in sign-and-magnitude form. SetItem with ITEM_OP_SAVE writes value + 1 into the item's
// two-byte settings field; with ITEM_OP_APPLY it programs the register. A failed SMBus
// transaction or mailbox request, and a value past the item's range (which writes nothing),
// answer ITEM_STATUS_FAILED.
#pragma once

#include <cstdint>

#include "../framework/setup_variable_item.h"

struct RailOffsetRegister {
  uint32_t field_offset;  // settings field, size 2
  uint8_t reg;
};

class C_MISC_VOLTAGE : public C_OCMR_SETTINGS_ITEM {
 public:
  using Args = RailOffsetRegister;
  C_MISC_VOLTAGE(const ITEM_INFO& info, const Args& rail);
  void GetItem(ITEM_STATUS* status) override;
  void SetItem(ITEM_STATUS* status) override;

 private:
  uint8_t address_;  // shifted form, as the device's address byte
  uint8_t register_;
  uint32_t BaseIndex;
};
