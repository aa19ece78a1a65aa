// The register codes of the board's external regulators and the item values they stand for.
//
// Regulator controller (SMBus 0x21): in VID mode the VID register holds 71 + the value
// (code 71 is 600 mV, 5 mV per code, at most 255); in offset mode the offset register holds
// value - 127 as a signed count of 5 mV steps (value 127 is 0 mV). Rail-offset device
// (SMBus 0x10): the register holds the distance from the item's default in
// sign-and-magnitude form, bit 7 set below the default.
#pragma once

#include <cstdint>

constexpr uint32_t kVidCodeFirst = 71;   // 600 mV
constexpr uint32_t kOffsetZero = 127;    // item value of a 0 mV offset

constexpr uint32_t VidValueFromCode(uint32_t base_index, uint8_t code) { return base_index + code - kVidCodeFirst; }
constexpr uint8_t VidCodeFromValue(uint32_t base_index, uint32_t value) {
  const uint32_t code = kVidCodeFirst + value - base_index;
  return code > 0xFF ? 0xFF : uint8_t(code);
}

// 0x80 (minus zero) reads as no offset.
constexpr uint32_t OffsetValueFromCode(uint8_t code) {
  if (code < 0x80) return code + kOffsetZero;
  if (code > 0x80) return code - 129u;
  return kOffsetZero;
}
constexpr uint8_t OffsetCodeFromValue(uint32_t value) { return uint8_t(value - kOffsetZero); }

constexpr uint32_t RailValueFromCode(uint32_t base_index, uint8_t code) {
  if (code == 0) return base_index;
  return code & 0x80 ? base_index - (code & 0x7F) : base_index + code;
}
// A distance of 0x80 steps or more has no code (bit 7 is the sign): kNoRailCode, which the
// caller does not write.
constexpr uint32_t kNoRailCode = 0x100;
constexpr uint32_t RailCodeFromValue(uint32_t base_index, uint32_t value) {
  const uint32_t distance = value >= base_index ? value - base_index : base_index - value;
  if (distance >= 0x80) return kNoRailCode;
  return value >= base_index ? distance : distance | 0x80;
}
