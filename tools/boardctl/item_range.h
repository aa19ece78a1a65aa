// An item's range and options, decoded from its ITEM_INFO.
//
// `minimum` packs a signed decimal exponent (bits 31-24) and a signed 24-bit mantissa
// (bits 23-0). The k-th value of the range (k = 0 .. count-1, the raw step count the item
// exchanges) is mantissa + k * step, scaled by ten to the power of the exponent. An item with
// option texts offers value k when entry k is not null. An item with count 0 has no range.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "item_records.h"

namespace boardctl {

struct DecodedRange {
  int exponent = 0;
  int32_t mantissa = 0;
  int64_t step = 0;
  uint32_t count = 0;
};

DecodedRange DecodeRange(uint32_t minimum, uint32_t step, uint32_t count);

// mantissa * 10^exponent as decimal text: (100000, -2) -> "1000.00", (2, 2) -> "200".
std::string FormatScaled(int64_t mantissa, int exponent);

// The k-th value of the range as decimal text.
std::string FormatRangeValue(const DecodedRange& range, uint64_t k);

// The option text for `value`, or null when the item has none for it.
const char* OptionText(const ItemInfo& info, uint32_t value);

// Why `value` is not one the item offers ("... takes 1.000 V to 1.800 V ..., not 200"), or
// nullopt when it is (or when the item has no range or options to check against).
std::optional<std::string> RefuseValue(const ItemInfo& info, uint32_t value);

}  // namespace boardctl
