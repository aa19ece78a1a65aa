// "Enter Bios Setting": read "OsIndications" byte 0, set the boot-to-setup bit, write it back.
#include "enter_setup_item.h"

#include "../../fwaccess/bios_mailbox.h"
#include "../../fwaccess/debug_format.h"

namespace {

constexpr VENDOR_GUID kGlobalVariableGuid = {0x8BE4DF61, 0x93CA, 0x11D2,
                                             {0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C}};
constexpr uint8_t kBootToFirmwareUi = 0x01;

}  // namespace

void C_ENTER_SETUP_ITEM::SetItem(ITEM_STATUS* status) {
  VARIABLE_FIELD field;
  field.name = u"OsIndications";
  field.guid = kGlobalVariableGuid;
  field.offset = 0;
  field.size = 1;
  field.value = 0;
  // Without the byte as the firmware has it there is nothing to write back: a byte built on
  // nothing would clear the variable's other indications.
  bool read = false;
  const uint8_t indications = uint8_t(MailboxGetVariable(field, &read));
  if (!read) {
    DebugLog("C_ENTER_SETUP_ITEM::SetItem OsIndications not read: the mailbox request did not reach the firmware");
    status->status = ITEM_STATUS_FAILED;
    return;
  }
  field.value = uint8_t(indications | kBootToFirmwareUi);
  if (MailboxSetVariable(field) == 0) {
    DebugLog("C_ENTER_SETUP_ITEM::SetItem OsIndications not stored: the mailbox request did not reach the firmware");
    status->status = ITEM_STATUS_FAILED;
    return;
  }
  status->status = ITEM_STATUS_OK;
}
