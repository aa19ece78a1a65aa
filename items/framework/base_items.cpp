// Operations of the base item classes.
#include "base_items.h"

void C_ITEM::GetItemInfo(ITEM_INFO* out) { *out = info_; }

void C_ITEM::GetItem(ITEM_STATUS* status) { status->status = ITEM_STATUS_UNSUPPORTED; }

void C_ITEM::SetItem(ITEM_STATUS* status) { status->status = ITEM_STATUS_UNSUPPORTED; }

void C_GROUP_ITEM::GetItem(ITEM_STATUS* status) {
  status->value = info_.default_value;
  status->status = ITEM_STATUS_OK;
}

void C_CONST_ITEM::GetItem(ITEM_STATUS* status) {
  status->value = constant_;
  status->status = ITEM_STATUS_OK;
}

void C_VARIABLE_ITEM::GetItem(ITEM_STATUS* status) {
  if (cache_ == kNotRead) {
    uint32_t read = kNotRead;
    if (!ReadValue(&read)) {
      status->value = 0;
      status->status = ITEM_STATUS_FAILED;
      return;
    }
    cache_ = read;
  }
  status->value = cache_;
  status->status = cache_ == info_.default_value ? (ITEM_STATUS_OK | ITEM_STATUS_DEFAULT)
                                                 : ITEM_STATUS_OK;
}

void C_VARIABLE_ITEM::SetItem(ITEM_STATUS* status) {
  if (status->operation & ITEM_OP_SAVE) {
    if (!WriteValue(status->value)) {
      status->status = ITEM_STATUS_FAILED;
      return;
    }
    cache_ = status->value & kept_bits_;
  }
  status->status = ITEM_STATUS_OK;
}

bool C_VARIABLE_ITEM::ReadValue(uint32_t* out) {
  *out = kNotRead;
  return true;
}

bool C_VARIABLE_ITEM::WriteValue(uint32_t) { return true; }
