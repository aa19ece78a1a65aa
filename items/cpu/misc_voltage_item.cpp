// The rail-offset device's three voltage items (misc_voltage_item.h): DRAM, CPU input and
// PLL termination offsets on the SMBus.
#include "misc_voltage_item.h"

#include "../../fwaccess/debug_format.h"
#include "../hardware/smbus.h"
#include "../hardware/smbus_devices.h"
#include "voltage_codes.h"

namespace {

constexpr uint8_t kRailOffsetDevice = kSmbusRailOffsetDevice;

}  // namespace

C_MISC_VOLTAGE::C_MISC_VOLTAGE(const ITEM_INFO& info, const Args& rail)
    : C_OCMR_SETTINGS_ITEM(info, SetupField{.size = 2, .offset = rail.field_offset}),
      address_(kRailOffsetDevice),
      register_(rail.reg),
      BaseIndex(info.default_value) {}

// A read that failed is no value: answer 0 rather than show the default.
void C_MISC_VOLTAGE::GetItem(ITEM_STATUS* status) {
  DebugLog("C_MISC_VOLTAGE::GetItem Start...");
  uint8_t raw;
  if (SmbusReadByteChecked(address_ >> 1, register_, &raw) != 0) {
    DebugLog("C_MISC_VOLTAGE::GetItem SMBus read of register 0x%x failed", register_);
    status->status = ITEM_STATUS_FAILED;
    return;
  }
  status->value = RailValueFromCode(BaseIndex, raw);
  status->status = ITEM_STATUS_OK;
  DebugLog("C_MISC_VOLTAGE::GetItem: pStatus->value = 0x%x", status->value);
}

// A value past the item's range is refused before anything is written. The save and the
// apply are independent steps: either one failing answers 0.
void C_MISC_VOLTAGE::SetItem(ITEM_STATUS* status) {
  DebugLog("C_MISC_VOLTAGE::SetItem Start...");
  const uint32_t code = RailCodeFromValue(BaseIndex, status->value);
  if ((status->operation & (ITEM_OP_SAVE | ITEM_OP_APPLY)) && (status->value >= info_.count || code > 0xFF)) {
    DebugLog("C_MISC_VOLTAGE::SetItem value 0x%x outside 0 to 0x%x, nothing written", status->value,
             info_.count - 1);
    status->status = ITEM_STATUS_FAILED;
    return;
  }
  bool done = true;
  if (status->operation & ITEM_OP_SAVE) done = WriteValue(status->value + 1);
  if (status->operation & ITEM_OP_APPLY) {
    if (SmbusWriteByte(address_ >> 1, register_, uint8_t(code)) != 0) {
      DebugLog("C_MISC_VOLTAGE::SetItem SMBus write of register 0x%x failed", register_);
      done = false;
    }
    DebugLog("C_MISC_VOLTAGE::SetItem nVolIndex = %x", code);
  }
  status->status = done ? ITEM_STATUS_OK : ITEM_STATUS_FAILED;
}
