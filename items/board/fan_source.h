// Programming the fan controller's temperature sources: which sensor (or up to three) a
// fan's speed follows, and the temperature software feeds in for a fan to follow.
//
// All of it runs on the banked hardware-monitor registers, between clearing and setting
// bit 4 of logical device 7 register 0x28 (the controller takes no changes while it is
// clear), and inside one hold of the ACPI global lock.
#pragma once

#include <cstdint>

#include "../framework/base_items.h"
#include "sensor_table.h"

struct FanTableRow {
  const char* name;
  uint8_t Bank;  // hardware-monitor bank of the fan's control registers
};

inline constexpr FanTableRow FanTable[] = {
    {"CPU Fan", 2},
    {"Chassis Fan", 1},
};

constexpr uint8_t kNoBank = 0xFF;
constexpr uint8_t FanBank(uint8_t fan) {
  return fan < sizeof(FanTable) / sizeof(FanTable[0]) ? FanTable[fan].Bank : kNoBank;
}

// Registers of a fan's bank; in the source registers only bits 4..0 are the code.
constexpr uint8_t kFanSource1 = 0x00, kFanSource2 = 0x1D, kFanSource3 = 0x1E;
constexpr uint8_t kFanMultiSource = 0x1F;  // bit 0: the fan follows several sources
constexpr uint8_t kSourceCodeMask = 0x1F;
// Bank 12 register 0x2F: the software-fed temperature, in whole degrees.
constexpr uint8_t kSoftwareTempBank = 0x0C, kSoftwareTempRegister = 0x2F;
// Logical device 7 register 0x28 bit 4: the controller applies fan-control changes.
constexpr uint8_t kFanControlDevice = 0x07, kFanControlRegister = 0x28, kFanControlGate = 0x10;

constexpr uint8_t kNoSourceCode = 0xFF;
constexpr uint8_t kDefaultSourceCode = 0x1F;
constexpr uint8_t kSoftwareSourceCode = 0x0B;  // follow the software-fed temperature

struct FanSourceRow {
  uint32_t item_id;
  uint8_t code;
};

// From a temperature item id to the code of its source. 0x06030028 is a temperature item
// too, but no code is known for it; it programs the default like any id outside the map.
inline constexpr FanSourceRow kFanSourceCodes[] = {
    {SensorItemId("CPU"), 0x1C},
    {SensorItemId("MotherBoard"), 0x01},
    {SensorItemId("CPU Package"), 0x10},
    {0x06030030, 0x07},
    {0x06030038, 0x03},
    {0x0406002C, 0x0B},  // "GPU Temperature"; 0x0B is the software-fed temperature
    {0x0406002D, 0x0B},
    {0x06030031, 0x0B},
    {0x06030032, 0x0B},
    {0x06030034, 0x0B},
    {0x06030036, 0x0B},
    {0x0603003A, 0x0B},
    {0x0603003B, 0x0B},
    {0x0603003C, 0x0B},
    {0x0603003D, 0x0B},
    {0x060300F3, 0x0B},
    {0x060300F4, 0x0B},
    {0x060300F5, 0x0B},
    {0x060300F6, 0x0B},
};

constexpr uint8_t FanSourceCode(uint32_t item_id) {
  for (const FanSourceRow& row : kFanSourceCodes)
    if (row.item_id == item_id) return row.code;
  return kNoSourceCode;
}

// `Source` 0xFFFFFFFF: the fan follows first, second and (when nonzero) third; any other
// `Source` is the fan's one source. Holds the lock for at most 1000 attempts and does
// nothing without it.
constexpr uint32_t kSeveralSources = 0xFFFFFFFF;
void VFanMultiSourceSelection(uint32_t Source, uint8_t FanId, uint32_t first, uint32_t second,
                              uint32_t third);

// "SIO Fan Source": SetItem takes (fan index, temperature) pairs and makes each chassis fan
// follow the software-fed temperature. The CPU fan is skipped; an unknown fan stops the list.
class C_SIO_FAN_SOURCE_ITEM : public C_ITEM {
 public:
  explicit C_SIO_FAN_SOURCE_ITEM(const ITEM_INFO& info) : C_ITEM(info) {}
  void SetItem(ITEM_STATUS* status) override;
};
