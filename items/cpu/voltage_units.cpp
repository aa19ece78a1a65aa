// Rounding to the nearest unit: +500 / 1000 one way, +512 / 1024 the other. All divisions
// are of non-negative values.
#include "voltage_units.h"

namespace {

constexpr uint32_t Min(uint32_t a, uint32_t b) { return a < b ? a : b; }

}  // namespace

void ConvertVoltageTarget(uint32_t value, uint32_t* out, uint32_t direction) {
  if (direction == kMillivoltsToUnits) {
    *out = value == 0 ? 0 : Min((Min(value, 4095) * 1024 + 500) / 1000, 0xFFF);
  } else if (direction == kUnitsToMillivolts) {
    *out = value == 0 ? 0 : (value * 1000 + 512) / 1024;
  }
}

void ConvertVoltageOffset(int32_t value, int32_t* out, uint32_t direction) {
  *out = 0;
  if (value == 0) return;
  if (direction == kMillivoltsToUnits) {
    const bool negative = (value & 0x8000) != 0;
    const uint32_t magnitude = Min(negative ? uint32_t(-value) & 0x7FFF : uint32_t(value), 1000);
    int32_t units = int32_t((magnitude * 1024 + 500) / 1000);
    if (negative) units = -units;
    *out = units < -1024 ? -1024 : units > 1023 ? 1023 : units;
  } else if (direction == kUnitsToMillivolts) {
    // The field's most negative value 0x400 is -1024 units: its magnitude needs all 11 bits.
    const bool negative = (value & 0x400) != 0;
    const uint32_t magnitude = negative ? uint32_t(-value) & 0x7FF : uint32_t(value);
    const int32_t millivolts = int32_t((magnitude * 1000 + 512) / 1024);
    *out = negative ? -millivolts : millivolts;
  }
}
