/*
 * Does the range arithmetic in integers: DecodeRange unpacks the descriptor's fields and
 * FormatScaled places the decimal point in the digit string, so no binary rounding reaches the
 * text. OptionText and RefuseValue check a raw value against the same descriptor.
 */
#include "item_range.h"

#include <cstdlib>

#include "item_text.h"
#include "item_units.h"

namespace boardctl {

DecodedRange DecodeRange(uint32_t minimum, uint32_t step, uint32_t count) {
  DecodedRange r;
  r.exponent = static_cast<int8_t>(minimum >> 24);
  uint32_t mantissa = minimum & 0x00FFFFFF;
  // Bit 23 is the mantissa's sign; filling the top byte extends it, so 0x00FFFFFF becomes -1.
  if (mantissa & 0x00800000) mantissa |= 0xFF000000;
  r.mantissa = static_cast<int32_t>(mantissa);
  r.step = static_cast<int32_t>(step);
  r.count = count;
  return r;
}

std::string FormatScaled(int64_t mantissa, int exponent) {
  const bool negative = mantissa < 0;
  // Through unsigned so that the most negative value keeps its digits.
  const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(mantissa) : static_cast<uint64_t>(mantissa);
  std::string digits = std::to_string(magnitude);
  if (exponent >= 0) {
    // Zero stays "0" instead of growing into "000".
    if (magnitude != 0) digits.append(static_cast<size_t>(exponent), '0');
  } else {
    const size_t decimals = static_cast<size_t>(-exponent);
    // Pads until one digit is left before the point: (5, -2) goes from "5" to "005" and then
    // "0.05".
    if (digits.size() <= decimals) digits.insert(0, decimals + 1 - digits.size(), '0');
    digits.insert(digits.size() - decimals, ".");
  }
  return (negative ? "-" : "") + digits;
}

std::string FormatRangeValue(const DecodedRange& range, uint64_t k) {
  return FormatScaled(range.mantissa + static_cast<int64_t>(k) * range.step, range.exponent);
}

const char* OptionText(const ItemInfo& info, uint32_t value) {
  // The bound is checked before indexing, because the array has only `count` entries.
  if (!info.option_texts || value >= info.count) return nullptr;
  return info.option_texts[value];
}

std::optional<std::string> RefuseValue(const ItemInfo& info, uint32_t value) {
  if (info.count == 0) return std::nullopt;
  // With option texts, being below `count` is not enough: a value whose entry is null is refused
  // too.
  if (info.option_texts ? OptionText(info, value) != nullptr : value < info.count) return std::nullopt;
  // A negative number as typed ("-50") is its two's complement; show both.
  const std::string sent = int32_t(value) < 0 ? std::to_string(value) + " (" + std::to_string(int32_t(value)) + ")"
                                              : std::to_string(value);
  return ItemLabel(info) + " takes " + AcceptedValues(info) + ", not " + sent;
}

}  // namespace boardctl
