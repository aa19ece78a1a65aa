// "CPU Load-line Calibration" and "CPU Graphics Load-line Calibration": the load-line level
// of the regulator controller's core (register 0x22) and graphics (0x42) rail.
//
// Bits 2:0 of the register hold the level code: level index i ("Level 1" + i) is code 7 - i;
// a write keeps bits 7:3. Every access runs inside one hold of the ACPI global lock, which
// the board's firmware also takes for these registers; without the lock the item does
// nothing and leaves `status` unanswered. The item's settings field (counting levels from 1)
// only gives the level shown when the register reads code 0 or cannot be read. SetItem
// programs the register whatever `operation` says, and answers ITEM_STATUS_FAILED when its
// read or write of the register failed (a failed read writes nothing). The graphics item is
// hidden when the integrated graphics is not enabled.
#pragma once

#include <cstdint>

#include "../framework/setup_variable_item.h"

struct LoadLineRegister {
  SetupField field;       // of "VARSTORE_OCMR_SETTINGS_NAME"
  uint8_t reg;
  uint32_t one_based;     // the field counts levels from 1
  bool graphics;
};

class C_LLC_ITEM : public C_SETUP_VARIABLE_ITEM {
 public:
  using Args = LoadLineRegister;
  C_LLC_ITEM(const ITEM_INFO& info, const Args& args);
  void GetItem(ITEM_STATUS* status) override;
  void SetItem(ITEM_STATUS* status) override;

 private:
  uint8_t register_;
  uint32_t OneBased;
  uint32_t CachedLevel;
};
