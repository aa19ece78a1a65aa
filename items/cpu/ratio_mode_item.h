// Group 0x09's two settings of "VARSTORE_OCMR_SETTINGS_NAME".
//
// "Customized ratio setting" (C_RATIO_MODE_ITEM, field 0x34, the field the ratio items set
// to 2 when they commit saved ratios): GetItem reads and caches the field but always answers
// 2; SetItem saves any value but 0xFF. It is hidden when the processor's turbo ratio limits
// are not programmable (MSR 0xCE bit 28).
//
// "XQ Overclocking" (C_OC_MODE_ITEM, field 0): answers its field, or 1 ("Manual") whenever
// settings field 0x15E (the internal item 0x03FF0090) is not 0.
//
// A save whose mailbox request did not reach the firmware answers 0 on both.
#pragma once

#include "../framework/setup_variable_item.h"

// The overclocking-profile field the mode item reads, through an internal item of group 0x03.
constexpr uint32_t kIdOcProfileField = 0x03FF0090, kOcProfileFieldOffset = 0x15E;

class C_RATIO_MODE_ITEM : public C_OCMR_SETTINGS_ITEM {
 public:
  C_RATIO_MODE_ITEM(const ITEM_INFO& info, const Args& field);
  void GetItem(ITEM_STATUS* status) override;
  void SetItem(ITEM_STATUS* status) override;
};

class C_OC_MODE_ITEM : public C_OCMR_SETTINGS_ITEM {
 public:
  using C_OCMR_SETTINGS_ITEM::C_OCMR_SETTINGS_ITEM;
  void GetItem(ITEM_STATUS* status) override;  // SetItem is the variable item's own
};
