// Items backed by one field of a BIOS setup variable: 1, 2 or 4 bytes at an offset in the data
// of a UEFI variable with a known name and vendor GUID.
//
// C_SETUP_VARIABLE_ITEM reads its field through the BIOS mailbox on the first GetItem, caches
// it (C_VARIABLE_ITEM), and writes it through the mailbox on a SetItem with ITEM_OP_SAVE,
// caching what the field keeps of the value. A request that did not reach the firmware
// answers ITEM_STATUS_FAILED and leaves the cache as it was. The
// named classes bind it to the variables this plug-in uses; in catalogue rows they take the
// field as their SetupField arguments:
//
//   ItemRow<C_SETUP_ITEM>{.id = 0x10080003, .name = "Fast Boot", ...,
//                         .args = SetupField{.size = 1, .offset = 0x02}},
//
// C_OCMR_ITEM_BCLK is the base-clock placeholder: bound to its field, but its GetItem and
// SetItem only answer ITEM_STATUS_OK.
#pragma once

#include <cstdint>

#include "../../fwaccess/bios_mailbox.h"
#include "base_items.h"

class C_SETUP_VARIABLE_ITEM : public C_VARIABLE_ITEM {
 public:
  C_SETUP_VARIABLE_ITEM(const ITEM_INFO& info, const char16_t* name, const VENDOR_GUID* guid,
                        uint32_t size, uint32_t offset)
      : C_VARIABLE_ITEM(info, FieldMask(size)), guid_(guid), name_(name), offset_(offset), size_(size) {}

  // The bits of a value that a field of `size` bytes keeps: the low 8 for 1, the low 16 for
  // 2, all 32 for any other size.
  static constexpr uint32_t FieldMask(uint32_t size) {
    return size == 1 ? 0xFF : size == 2 ? 0xFFFF : 0xFFFFFFFF;
  }

  // The field's value as the firmware answered it, masked to the field size. False, with a
  // line that says so, when the request never reached the firmware.
  bool ReadValue(uint32_t* out) override;
  // Sends `value` unmasked; the firmware stores the field's size in bytes. False, with a
  // line that says so, when the request never reached the firmware.
  bool WriteValue(uint32_t value) override;

 protected:
  VARIABLE_FIELD Field(uint32_t value) const;

 private:
  const VENDOR_GUID* guid_;
  const char16_t* name_;
  uint32_t offset_;
  uint32_t size_;
};

// The variables setup-variable items are bound to, in the order of SetupVariable.
struct SetupVariableBinding {
  const char16_t* name;
  VENDOR_GUID guid;
};

enum class SetupVariable : uint32_t {
  kSetup,
  kFanSetup,
  kCpuSetup,
  kPchSetup,
  kSaSetup,
  kOcmrSettings,
  kOcmrApData,
};

// The two Setup-GUID variables differ only in name; so do the two overclocking variables.
inline constexpr VENDOR_GUID kSetupGuid = {0xEC87D643, 0xEBA4, 0x4BB5, {0xA1, 0xE5, 0x3F, 0x3E, 0x36, 0xB2, 0x0D, 0xA9}};
inline constexpr VENDOR_GUID kOcmrGuid = {0xA3A3B874, 0x7636, 0x4182, {0xBA, 0x1E, 0xF5, 0x2C, 0x58, 0x44, 0x94, 0xE3}};

inline constexpr SetupVariableBinding kSetupVariables[] = {
    {u"Setup", kSetupGuid},
    {u"VelkVFanSetupData", kSetupGuid},
    {u"CpuSetup", {0xB08F97FF, 0xE6E8, 0x4193, {0xA9, 0x97, 0x5E, 0x9E, 0x9B, 0x0A, 0xDB, 0x32}}},
    {u"PchSetup", {0x4570B7F1, 0xADE8, 0x4943, {0x8D, 0xC3, 0x40, 0x64, 0x72, 0x84, 0x23, 0x84}}},
    {u"SaSetup", {0x72C5E28C, 0x7783, 0x43A1, {0x87, 0x67, 0xFA, 0xD7, 0x3F, 0xCC, 0xAF, 0xA4}}},
    {u"VARSTORE_OCMR_SETTINGS_NAME", kOcmrGuid},
    {u"VARSTORE_OCMR_SETTINGS_AP_DATA_NAME", kOcmrGuid},
};

constexpr const SetupVariableBinding& BindingOf(SetupVariable v) {
  return kSetupVariables[static_cast<uint32_t>(v)];
}

// The field of a setup-variable item: its size in bytes (1, 2 or 4) and its offset in the
// variable's data.
struct SetupField {
  uint32_t size = 0;
  uint32_t offset = 0;
};

// A setup-variable item bound to one of the variables above; constructed from the
// ITEM_INFO and its field.
template <SetupVariable V>
class C_NAMED_SETUP_ITEM : public C_SETUP_VARIABLE_ITEM {
 public:
  using Args = SetupField;
  C_NAMED_SETUP_ITEM(const ITEM_INFO& info, const Args& field)
      : C_SETUP_VARIABLE_ITEM(info, BindingOf(V).name, &BindingOf(V).guid, field.size,
                              field.offset) {}
};

class C_SETUP_ITEM : public C_NAMED_SETUP_ITEM<SetupVariable::kSetup> {
  using C_NAMED_SETUP_ITEM::C_NAMED_SETUP_ITEM;
};
class C_FAN_SETUP_ITEM : public C_NAMED_SETUP_ITEM<SetupVariable::kFanSetup> {
  using C_NAMED_SETUP_ITEM::C_NAMED_SETUP_ITEM;
};
class C_CPU_SETUP_ITEM : public C_NAMED_SETUP_ITEM<SetupVariable::kCpuSetup> {
  using C_NAMED_SETUP_ITEM::C_NAMED_SETUP_ITEM;
};
class C_PCH_SETUP_ITEM : public C_NAMED_SETUP_ITEM<SetupVariable::kPchSetup> {
  using C_NAMED_SETUP_ITEM::C_NAMED_SETUP_ITEM;
};
class C_SA_SETUP_ITEM : public C_NAMED_SETUP_ITEM<SetupVariable::kSaSetup> {
  using C_NAMED_SETUP_ITEM::C_NAMED_SETUP_ITEM;
};
class C_OCMR_SETTINGS_ITEM : public C_NAMED_SETUP_ITEM<SetupVariable::kOcmrSettings> {
  using C_NAMED_SETUP_ITEM::C_NAMED_SETUP_ITEM;
};
class C_OCMR_AP_DATA_ITEM : public C_NAMED_SETUP_ITEM<SetupVariable::kOcmrApData> {
  using C_NAMED_SETUP_ITEM::C_NAMED_SETUP_ITEM;
};

// "BCLK Frequency": the field (settings offset 1, size 4) is never read or written; GetItem
// and SetItem answer ITEM_STATUS_OK and leave `value` as the host passed it.
class C_OCMR_ITEM_BCLK : public C_OCMR_SETTINGS_ITEM {
 public:
  C_OCMR_ITEM_BCLK(const ITEM_INFO& info, const Args& field);
  void GetItem(ITEM_STATUS* status) override;
  void SetItem(ITEM_STATUS* status) override;
};
