#include "item_units.h"

#include <cmath>
#include <cstdio>

#include "item_range.h"

namespace boardctl {

std::string ValueInUnits(const ItemInfo& info, uint32_t value) {
  if (info.count == 0 || info.option_texts || value >= info.count) return "";
  const std::string decoded = FormatRangeValue(DecodeRange(info.minimum, info.step, info.count), value);
  if (ItemType(info.id) == 0x02) {
    // Ranges of voltages count millivolts; people read volts.
    const DecodedRange range = DecodeRange(info.minimum, info.step, info.count);
    const double mv = double(range.mantissa + range.step * int64_t(value)) * std::pow(10.0, range.exponent);
    char volts[32];
    std::snprintf(volts, sizeof volts, "%.3f V", mv / 1000.0);
    return volts;
  }
  if (info.name && std::string(info.name).find("Ratio") != std::string::npos) return "ratio " + decoded;
  return decoded;
}

}  // namespace boardctl
