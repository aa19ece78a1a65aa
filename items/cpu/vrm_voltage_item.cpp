// The regulator controller's core and graphics voltage items (vrm_voltage_item.h) at SMBus
// address 0x21.
#include "vrm_voltage_item.h"

#include "../../fwaccess/debug_format.h"
#include "../hardware/smbus.h"
#include "../hardware/smbus_devices.h"
#include "igd_detect.h"
#include "voltage_codes.h"

namespace {

constexpr uint8_t kRegulator = kSmbusRegulator;
constexpr uint8_t kModeVid = 1;

constexpr uint32_t kVidMinimum = 600, kVidCount = 221;
// The minimum is -635 in 24-bit two's complement (0x1000000 - 0x27B). With 255 values 5 mV apart,
// 127 is 0 mV and the last one, 254, is +635 mV.
constexpr uint32_t kOffsetMinimum = 0x00FFFD85, kOffsetCount = 255;  // -635 mV
constexpr uint32_t kStepMv = 5;

}  // namespace

VOLTAGE::VOLTAGE(const ITEM_INFO& info, const Args& rail)
    : C_OCMR_SETTINGS_ITEM(info, SetupField{.size = 1, .offset = rail.field_offset}),
      _smb_mod_cmd1(rail.mode_register),
      _smb_mod_cmd2(rail.offset_register),
      ValueRegister(rail.vid_register),
      vid_register_(rail.vid_register),
      control_register_(rail.control_register),
      graphics_(rail.graphics),
      BaseIndex(0),
      dID(info.id) {
  ModeValue1 = SmbusReadByte(kRegulator, _smb_mod_cmd1);
  ModeValue2 = SmbusReadByte(kRegulator, _smb_mod_cmd2);
  DebugLog("trcx90+ _smb_mod_cmd1  : 0x%x, _smb_mod_cmd2  : 0x%x", _smb_mod_cmd1, _smb_mod_cmd2);
  DebugLog("trcx91+ ModeValue1  : 0x%x, ModeValue2  : 0x%x, dID  : 0x%x", ModeValue1, ModeValue2, dID);

  DetectIgd(&IgdPresent);
  uint16_t vendor = 0;
  ReadIgdVendorId(&vendor);
  // vendor starts at 0, so a graphics rail is also hidden when no id gets filled in. Step, range
  // and default then stay as `info` gave them.
  if (graphics_ && vendor != kIntelVendorId) {
    info_.flags |= ITEM_FLAG_INTERNAL;
    return;
  }
  info_.step = kStepMv;
  if (ModeValue1 == kModeVid) {
    info_.minimum = kVidMinimum;
    info_.count = kVidCount;
    info_.default_value = 0;
    ValueRegister = vid_register_;
  } else {
    info_.minimum = kOffsetMinimum;
    info_.count = kOffsetCount;
    info_.default_value = kOffsetZero;
    ValueRegister = _smb_mod_cmd2;
  }
  BaseIndex = info_.default_value;
}

// A read that failed is no value: answer 0 rather than turn the read's 0 into one.
void VOLTAGE::GetItem(ITEM_STATUS* status) {
  uint8_t raw;
  const uint32_t read = SmbusReadByteChecked(kRegulator, ValueRegister, &raw);
  DebugLog("trcxD0+ dCurrentIndex  : 0x%x, dID  : 0x%x, ModeValue1  : 0x%x", raw, dID, ModeValue1);
  if (read != 0) {
    DebugLog("VOLTAGE::GetItem SMBus read of register 0x%x failed", ValueRegister);
    status->status = ITEM_STATUS_FAILED;
    return;
  }
  // In VID mode byte 191 gives 191 - 71 = 120, which is 1200 mV. In offset mode byte 0xFF gives
  // 255 - 129 = 126, one step below zero, -5 mV.
  status->value = VidMode() ? VidValueFromCode(BaseIndex, raw) : OffsetValueFromCode(raw);
  if (graphics_)
    DebugLog("VOLTAGE::GetItem VGT  : 0x%x", status->value);
  else
    DebugLog("VOLTAGE::GetItem dOutValue VCORE : 0x%x", status->value);
  status->status = ITEM_STATUS_OK;
}

bool VOLTAGE::WriteRegister(uint8_t reg, uint8_t value) {
  if (SmbusWriteByte(kRegulator, reg, value) == 0) return true;
  DebugLog("VOLTAGE::SetItem SMBus write of register 0x%x failed", reg);
  return false;
}

// Read, change bit 0, write back; a register that could not be read is not written.
bool VOLTAGE::SetRegisterBit(uint8_t reg, bool on) {
  uint8_t value;
  if (SmbusReadByteChecked(kRegulator, reg, &value) != 0) {
    DebugLog("VOLTAGE::SetItem SMBus read of register 0x%x failed", reg);
    return false;
  }
  return WriteRegister(reg, on ? uint8_t(value | 1) : uint8_t(value & ~1));
}

// The sequence stops at the first SMBus step that failed and answers 0; a value past the
// item's range writes nothing.
void VOLTAGE::SetItem(ITEM_STATUS* status) {
  DebugLog("trcxC0+ dCurrentIndex  : 0x%x", status->value);
  status->status = ITEM_STATUS_OK;
  if (!(status->operation & ITEM_OP_APPLY)) return;
  // Must come before the encoding: an offset value of 300 would otherwise be cut to the byte 0xAD,
  // which means -83 steps or -415 mV.
  if (status->value >= info_.count) {
    DebugLog("VOLTAGE::SetItem value 0x%x outside 0 to 0x%x, nothing written", status->value, info_.count - 1);
    status->status = ITEM_STATUS_FAILED;
    return;
  }
  bool done;
  if (VidMode()) {
    const uint8_t code = VidCodeFromValue(BaseIndex, status->value);
    if (graphics_) DebugLog("VOLTAGE::SetItem nVolIndex  : 0x%x", code);
    // The target code is in the VID register before bit 0 of the mode register is set. The other
    // bits of the control and mode registers are kept.
    done = WriteRegister(vid_register_, code) && SetRegisterBit(control_register_, false) &&
           SetRegisterBit(_smb_mod_cmd1, true);
    if (done && graphics_) DebugLog("VOLTAGE::SetItem nVolIndex  : 0x%x", code);
    if (done && !graphics_) DebugLog("VOLTAGE::SetItem nVolIndex");
  } else {
    const uint8_t code = OffsetCodeFromValue(status->value);
    if (!graphics_)
      DebugLog("VOLTAGE::SetItem Offset nVolIndex  : 0x%x VCORE_MODE_CMD1  : 0x%x VCORE_CMD1  : 0x%x", code,
               _smb_mod_cmd1, _smb_mod_cmd2);
    // Here the whole mode register becomes 0 before the offset goes in. Value 117 gives -10 steps,
    // byte 0xF6, -50 mV.
    done = WriteRegister(_smb_mod_cmd1, 0) && WriteRegister(_smb_mod_cmd2, code);
    if (done && graphics_) DebugLog("trcxC2+ nVolIndex  : 0x%x", code);
    if (done && !graphics_) DebugLog("VOLTAGE::SetItem Offset nVolIndex  : 0x%x", code);
  }
  if (!done) status->status = ITEM_STATUS_FAILED;
}
