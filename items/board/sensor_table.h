// The hardware-monitor sensor table: for each sensor item its window register and the
// divider in front of a voltage input. Items find their row by id when they are built.
#pragma once

#include <cstdint>

struct HwmSensorRow {
  uint32_t id;
  uint8_t reg;  // fans: the speed's high byte; reg + 1 holds the low byte
  // Divider constants as the chip's documentation gives them; items keep the low 32 bits.
  int64_t r1;
  int64_t r2;
  int64_t voff;
  uint8_t enable;
};

inline constexpr HwmSensorRow HwmSensorTable[] = {
    {0x06030012, 0x71, 0, 0, 0, 1},         // "CPU"
    {0x06030015, 0x52, 0, 0, 0, 1},         // "CPU Package"
    {0x06030014, 0x10, 0, 0, 0, 1},         // "MotherBoard"
    {0x06040013, 0x3C, 0, 0, 0, 1},         // "CPU Fan"
    {0x06040073, 0x3A, 0, 0, 0, 1},         // "Chassis Fan"
    {0x06020011, 0x00, 100, 909, 0, 1},     // "CPU Core Voltage"
    {0x06020061, 0x04, 11000, 1000, 0, 1},  // "+12V"
    {0x06020062, 0x01, 12000, 3000, 0, 1},  // "+5V"
    {0x06020063, 0x03, 0, 0, 0, 1},         // "+3.3V"
    {0x06020064, 0x0A, 0, 0, 0, 1},         // "DRAM Voltage"
};

// The first row for `id`, or null.
constexpr const HwmSensorRow* FindSensorRow(uint32_t id) {
  for (const HwmSensorRow& row : HwmSensorTable)
    if (row.id == id) return &row;
  return nullptr;
}

static_assert([] {
  for (const HwmSensorRow& row : HwmSensorTable)
    if ((row.r1 != 0 || row.r2 != 0) && row.r2 == 0) return false;
  return true;
}(), "a divider with R1 needs R2");
