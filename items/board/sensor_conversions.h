// Conversions of hardware-monitor register bytes into item values: tenths of a degree
// Celsius, revolutions per minute, millivolts. Pure functions, so that the virtual board's
// independent inverse and the tests can check them byte by byte.
#pragma once

#include <cstdint>

// A two's-complement byte in whole degrees: 0x2D is 450, 0xF6 is -100 (as a 32-bit value).
constexpr uint32_t TemperatureFromRegister(uint8_t raw) { return uint32_t(int32_t(int8_t(raw)) * 10); }

// Below this the tachometer reading is noise from a stopped fan.
constexpr uint32_t kFanSpeedFloor = 165;

constexpr uint32_t FanSpeedFromRegisters(uint8_t high, uint8_t low) {
  const uint32_t rpm = uint32_t(high) * 256 + low;
  return rpm < kFanSpeedFloor ? 0 : rpm;
}

// The ADC's step: 16 mV for the registers behind the chip's double-range inputs, 8 mV else.
constexpr uint32_t VoltageStepMv(uint8_t reg) {
  switch (reg) {
    case 0x02: case 0x03: case 0x07: case 0x08: case 0x09: case 0x0A: case 0x0B: case 0x10:
      return 16;
    default:
      return 8;
  }
}

// The divider in front of the input: R1 from the rail to the pin, R2 from the pin to ground,
// Voff an offset scaled like the rail. All unsigned 32-bit with truncating divisions, the
// remainder rounding the result up from half of R2 on.
struct VoltageDivider {
  uint32_t r1 = 0;
  uint32_t r2 = 0;
  uint32_t voff = 0;
};

constexpr uint32_t VoltageFromRegister(uint8_t raw, uint8_t reg, VoltageDivider d) {
  const uint32_t mv = raw * VoltageStepMv(reg);
  if (d.r1 == 0 && d.r2 == 0) return mv;
  const uint32_t scaled = (d.r1 + d.r2) * mv;
  const uint32_t offset = d.voff * d.r1;
  uint32_t value = scaled / d.r2 - offset / d.r2;
  if ((scaled - offset) % d.r2 >= d.r2 / 2) value += 1;
  return value;
}
