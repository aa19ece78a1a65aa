// The fan-control items of group 0x04 beyond the two setup bytes: the PWM/DC drive mode of
// each fan header, the host's GPU temperature, and each fan's list of temperature sources
// (sixteen internal list items, one per fan index, steered by the multi-source switch).
#pragma once

#include <cstdint>

#include "../framework/base_items.h"

constexpr char16_t kFanFeaturesName[] = u"VelkFanSetupFeatures";

// The drive mode from the fan setup variables: "VelkFanSetupFeatures" holds each fan's
// auto-detected DetectMode, "VelkVFanSetupData" its Control byte. A Control of 1 or 2
// forces that mode; 0 takes the detection (1 stays 1, anything else is 2). A Control above
// 2 leaves `mode` as it was. A width of 0 skips that read. Called with the lock held.
void GetFanModeFromNVRAM(uint32_t detect_offset, uint32_t detect_width, uint32_t control_offset,
                         uint32_t control_width, uint8_t* mode);

// "CPU fan PWM-DC" (reports mode - 1) and "SYS fan PWM-DC" (reports the mode).
class C_FAN_AUTO_DETECT_ITEM : public C_ITEM {
 public:
  explicit C_FAN_AUTO_DETECT_ITEM(const ITEM_INFO& info) : C_ITEM(info) {}
  void GetItem(ITEM_STATUS* status) override;
};

// "GPU Temperature": the host reports it and reads it back; no hardware behind it.
class C_GPU_TEMPERATURE_ITEM : public C_ITEM {
 public:
  explicit C_GPU_TEMPERATURE_ITEM(const ITEM_INFO& info) : C_ITEM(info) {}
  void GetItem(ITEM_STATUS* status) override;
  void SetItem(ITEM_STATUS* status) override;

 private:
  int32_t temperature_ = -1;  // none yet
};

// One fan's sources, as item ids. Reached through its slot; its GetItem and SetItem only
// answer ITEM_STATUS_OK.
class C_FAN_SOURCE_LIST_ITEM : public C_ITEM {
 public:
  static constexpr uint32_t kSlots = 16;
  static constexpr uint32_t kFirstId = 0x04070080;  // fan k's list is item kFirstId + k

  explicit C_FAN_SOURCE_LIST_ITEM(const ITEM_INFO& info);
  void GetItem(ITEM_STATUS* status) override;
  void SetItem(ITEM_STATUS* status) override;

  // A count of 16 or more (low byte) is refused and the old count kept.
  void SetSourceCnt(uint32_t count);
  // Stores below the count only.
  void SetSource(uint32_t index, uint32_t source);
  uint8_t GetSourceCnt();
  // 0xFFFFFFFF at or past the count.
  uint32_t GetSource(uint32_t index);

 private:
  uint8_t bSourceCnt_ = 0;
  uint32_t sources_[kSlots];
};

// "V FAN Multi Source Switch". GetItem: fan index in `value`, its sources come back in
// `buffer` with a terminator. SetItem: `buffer` holds the fan index, then its sources; the
// fan's list is replaced and the controller programmed.
class C_MULTI_SOURCE_SWITCH_ITEM : public C_ITEM {
 public:
  explicit C_MULTI_SOURCE_SWITCH_ITEM(const ITEM_INFO& info) : C_ITEM(info) {}
  void GetItem(ITEM_STATUS* status) override;
  void SetItem(ITEM_STATUS* status) override;
};

// The list item of fan index `fan` (0 to 15), from group 0x04's slots; null when the arena
// ran out before it was built.
C_FAN_SOURCE_LIST_ITEM* FanSourceList(uint32_t fan);
