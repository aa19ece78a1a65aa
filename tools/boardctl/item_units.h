// An item's value in the unit a person reads, and a value typed in that unit back to the raw
// value the item exchanges. This is the one formatting path of `get`, `set`, `items` and
// `sensors`.
//
// Two kinds of items carry a quantity:
//   - readings (the sensor items of group 0x06): `value`, the range and the limits are on the
//     reading's own scale: tenths of a degree Celsius, RPM, millivolts. 450 is 45.0 °C.
//   - ranged settings: `value` is a step count k, and the quantity is the k-th value of the
//     range (item_range.h) in the range's own unit: millivolts for voltages (type 0x02),
//     10 kHz for "BCLK Frequency", MHz for the graphics frequency, a plain multiplier for the
//     ratios ("... Ratio"). DRAM's 40 is 1.200 V, the performance ratio's 17 is ratio 53.
// Everything else shows its decoded number, or nothing when it has no range.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "item_range.h"
#include "item_records.h"

namespace boardctl {

enum class Quantity { kNone, kTemperature, kFanSpeed, kVoltage, kFrequency, kRatio };

struct UnitSuffix {
  const char* text;  // matched without regard to case
  int pow10;         // a number in this unit times 10^pow10 is in the range's own unit
};

struct ItemUnit {
  Quantity quantity = Quantity::kNone;
  bool reading = false;        // value on the reading's own scale, not a step count
  const char* symbol = "";     // shown after the number ("°C", "RPM", "V", "MHz")
  int shift = 0;               // the range's own unit times 10^shift is one `symbol`
  int decimals = 0;            // digits shown after the point
  const char* kind = nullptr;  // readings: "temperature", "fan", "voltage"
  UnitSuffix suffixes[3] = {};  // what input may carry, ended by a null text
};

ItemUnit UnitOf(const ItemInfo& info);
// Group 0x06's temperatures, fan speeds and voltages.
inline bool IsReading(const ItemInfo& info) { return UnitOf(info).reading; }

// A number on the range's own scale (mantissa × 10^exponent) in the item's unit: "1.200 V".
std::string FormatQuantity(const ItemUnit& unit, int64_t mantissa, int exponent);
// A reading's value in its unit: "45.0 °C", "666 RPM", "12.096 V" (temperatures are signed).
std::string ReadingText(const ItemInfo& info, uint32_t value);
// A reading's value as a JSON-ready number in its own unit: temperatures signed.
int64_t ReadingNumber(const ItemInfo& info, uint32_t value);

// The value in units: a reading's quantity, or the k-th value of the range ("ratio 46",
// "1.200 V", the decoded number); "" when the item has no range that holds `value`.
std::string ValueInUnits(const ItemInfo& info, uint32_t value);

// The values the item takes, for messages and `items`: "1.000 V to 1.800 V in steps of
// 0.005 V", or its options; "" when it takes any value.
std::string AcceptedValues(const ItemInfo& info);

// A decimal number as typed: digits / 10^scale.
struct Decimal {
  int64_t digits = 0;
  int scale = 0;
};
std::optional<Decimal> ParseDecimal(std::string_view text);

// The step k of `range` whose value is `amount` × 10^pow10 (in the range's own unit), or a
// reason: off the grid of steps or outside the range.
struct StepResult {
  std::optional<uint32_t> step;
  std::string why;
};
StepResult StepOf(const DecodedRange& range, const Decimal& amount, int pow10);

// A VALUE as typed for the item: a raw number (decimal, 0x hex, negative), an option text
// (any case) or a quantity in the item's unit ("-50mV", "1.35V", "x50", "50x", "100MHz").
// Gives the raw value, or nullopt with `why` saying what the item takes instead.
std::optional<uint32_t> ParseItemValue(const ItemInfo& info, std::string_view text, std::string* why);

// A quantity in mV as typed for a list's sub-value ("-50mV", "1.2V"); nullopt when `text`
// is not such a form.
std::optional<Decimal> ParseMillivolts(std::string_view text, int* pow10);

}  // namespace boardctl
