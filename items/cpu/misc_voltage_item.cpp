#include "misc_voltage_item.h"

#include "../../fwaccess/debug_format.h"
#include "smbus.h"
#include "voltage_codes.h"

namespace {

constexpr uint8_t kRailOffsetDevice = 0x20;  // 7-bit address 0x10

}  // namespace

C_MISC_VOLTAGE::C_MISC_VOLTAGE(const ITEM_INFO& info, const Args& rail)
    : C_OCMR_SETTINGS_ITEM(info, SetupField{.size = 2, .offset = rail.field_offset}),
      address_(kRailOffsetDevice),
      register_(rail.reg),
      BaseIndex(info.default_value) {}

void C_MISC_VOLTAGE::GetItem(ITEM_STATUS* status) {
  DebugLog("C_MISC_VOLTAGE::GetItem Start...");
  const uint8_t raw = SmbusReadByte(address_ >> 1, register_);
  status->value = RailValueFromCode(BaseIndex, raw);
  status->status = ITEM_STATUS_OK;
  DebugLog("C_MISC_VOLTAGE::GetItem: pStatus->value = 0x%x", status->value);
}

void C_MISC_VOLTAGE::SetItem(ITEM_STATUS* status) {
  DebugLog("C_MISC_VOLTAGE::SetItem Start...");
  if (status->operation & ITEM_OP_SAVE) WriteValue(status->value + 1);
  if (status->operation & ITEM_OP_APPLY) {
    const uint32_t code = RailCodeFromValue(BaseIndex, status->value);
    if (code <= 0xFF) SmbusWriteByte(address_ >> 1, register_, uint8_t(code));
    DebugLog("C_MISC_VOLTAGE::SetItem nVolIndex = %x", code);
  }
  status->status = ITEM_STATUS_OK;
}
