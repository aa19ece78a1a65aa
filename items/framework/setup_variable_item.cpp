// Setup-variable items: one field of a UEFI variable, through the BIOS mailbox.
#include "setup_variable_item.h"

#include "../../fwaccess/debug_format.h"

// Builds the request that reads and writes share, which keeps both on the same bytes of the
// variable. The GUID is copied out of the binding.
VARIABLE_FIELD C_SETUP_VARIABLE_ITEM::Field(uint32_t value) const {
  VARIABLE_FIELD field;
  field.name = name_;
  field.guid = *guid_;
  field.offset = offset_;
  field.size = size_;
  field.value = value;
  return field;
}

bool C_SETUP_VARIABLE_ITEM::ReadValue(uint32_t* out) {
  bool reached = false;
  *out = MailboxGetVariable(Field(0), &reached) & FieldMask(size_);
  if (reached) return true;
  DebugLog("C_SETUP_VARIABLE_ITEM::ReadValue field 0x%X not read: the mailbox request did not reach the firmware",
           offset_);
  return false;
}

bool C_SETUP_VARIABLE_ITEM::WriteValue(uint32_t value) {
  // Zero is the one result taken as failure; any other counts as stored.
  if (MailboxSetVariable(Field(value)) != 0) return true;
  DebugLog("C_SETUP_VARIABLE_ITEM::WriteValue field 0x%X not stored: the mailbox request did not reach the firmware",
           offset_);
  return false;
}

C_OCMR_ITEM_BCLK::C_OCMR_ITEM_BCLK(const ITEM_INFO& info, const Args& field)
    : C_OCMR_SETTINGS_ITEM(info, field) {
  DebugLog("C_OCMR_ITEM_BCLK::C_OCMR_ITEM_BCLK");
}

void C_OCMR_ITEM_BCLK::GetItem(ITEM_STATUS* status) { status->status = ITEM_STATUS_OK; }

void C_OCMR_ITEM_BCLK::SetItem(ITEM_STATUS* status) { status->status = ITEM_STATUS_OK; }
