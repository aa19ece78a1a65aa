// Millivolts and the overclocking mailbox's 1/1024 V units, both directions.
//
// Direction 0 turns millivolts into mailbox units, direction 1 mailbox units into
// millivolts; any other direction leaves the target's out value unchanged and sets the
// offset's out value to 0. Targets are unsigned 12-bit fields (limited to 0xFFF), offsets
// 11-bit two's-complement fields (limited to -1024..+1023 units, at most 1000 mV either way).
#pragma once

#include <cstdint>

constexpr uint32_t kMillivoltsToUnits = 0;
constexpr uint32_t kUnitsToMillivolts = 1;

void ConvertVoltageTarget(uint32_t value, uint32_t* out, uint32_t direction);
// Direction 1 takes the 11-bit field zero-extended.
void ConvertVoltageOffset(int32_t value, int32_t* out, uint32_t direction);
