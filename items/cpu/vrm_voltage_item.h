// "Actual VRM Core Voltage" and "CPU Graphics Voltage": the core and graphics rails of the
// regulator controller at SMBus address 0x21.
//
// The constructor reads the rail's mode register once: 1 is VID mode (values 600 to 1700 mV
// in 5 mV steps), anything else offset mode (-635 to +635 mV). GetItem reads the VID or the
// offset register; SetItem with ITEM_OP_APPLY programs the rail (voltage_codes.h). The
// settings field the item is bound to is never read or written. A failed SMBus read, a
// failed write and a value past the item's range answer ITEM_STATUS_FAILED.
#pragma once

#include <cstdint>

#include "../framework/setup_variable_item.h"

struct VrmRail {
  uint32_t field_offset;      // settings field, size 1 (bound, never used)
  uint8_t mode_register;
  uint8_t offset_register;
  uint8_t vid_register;
  uint8_t control_register;
  bool graphics;              // hidden without Intel integrated graphics
};

class VOLTAGE : public C_OCMR_SETTINGS_ITEM {
 public:
  using Args = VrmRail;
  VOLTAGE(const ITEM_INFO& info, const Args& rail);
  void GetItem(ITEM_STATUS* status) override;
  void SetItem(ITEM_STATUS* status) override;

 private:
  bool VidMode() const { return ModeValue1 == 1; }
  bool WriteRegister(uint8_t reg, uint8_t value);
  bool SetRegisterBit(uint8_t reg, bool on);

  uint8_t _smb_mod_cmd1;
  uint8_t _smb_mod_cmd2;
  uint8_t ValueRegister;
  uint8_t vid_register_;
  uint8_t control_register_;
  bool graphics_;
  uint32_t BaseIndex;
  uint32_t dID;
  uint8_t ModeValue1;
  uint8_t ModeValue2;
};
