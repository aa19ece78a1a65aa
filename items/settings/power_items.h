// The three item classes of group 0x0B that are not plain setup-variable fields.
//
// - C_SYSTEM_PERFORMANCE_ITEM: a byte the host keeps in the plug-in ("System Performance");
//   it starts at 0 and is stored nowhere else.
// - C_TURBO_PROFILE: "Set Turbo Profile"; SetItem with ITEM_OP_SAVE stores the profile number
//   and its "is the default" flag in two fields of the BIOS overclocking variable. Internal
//   while TurboProfileHidden is 1, which it is from load on.
// - C_POWER_SAVE_C_STATE: "Set Power Save C-state", the summary switch: SetItem saves a
//   power-saving (non-zero value) or a default profile into sixteen setup items of the group,
//   GetItem reports whether the C-state items hold the power-saving values.
#pragma once

#include <cstdint>

#include "../framework/base_items.h"

// The two internal settings items a turbo-profile save goes through, and their fields.
constexpr uint32_t kIdTurboProfileNumber = 0x0B24FF00, kTurboProfileNumberOffset = 0x2F;
constexpr uint32_t kIdTurboProfileDefault = 0x0B24FF16, kTurboProfileDefaultOffset = 0x30;  // 1 for profile 0

class C_SYSTEM_PERFORMANCE_ITEM : public C_ITEM {
 public:
  explicit C_SYSTEM_PERFORMANCE_ITEM(const ITEM_INFO& info) : C_ITEM(info), performance_(0) {}
  void GetItem(ITEM_STATUS* status) override;
  void SetItem(ITEM_STATUS* status) override;

 private:
  uint8_t performance_;
};

class C_TURBO_PROFILE : public C_ITEM {
 public:
  explicit C_TURBO_PROFILE(const ITEM_INFO& info);
  void GetItem(ITEM_STATUS* status) override;
  void SetItem(ITEM_STATUS* status) override;
};

class C_POWER_SAVE_C_STATE : public C_ITEM {
 public:
  explicit C_POWER_SAVE_C_STATE(const ITEM_INFO& info) : C_ITEM(info) {}
  void GetItem(ITEM_STATUS* status) override;
  void SetItem(ITEM_STATUS* status) override;
};

// The slot of a group 0x0B item by id (null when it was not built).
C_ITEM* PowerGroupItem(uint32_t id);
