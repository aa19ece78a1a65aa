// An item's value in its units, beside the raw value the item exchanges: the raw value k of a
// ranged item is the k-th value of its range (item_range.h); voltages (type 0x02) are shown in volts,
// ratios (items named "... Ratio") are multipliers.
#pragma once

#include <cstdint>
#include <string>

#include "item_records.h"

namespace boardctl {

// "ratio 46", "1.200 V", the decoded number, or "" when the item has no range for `value`.
std::string ValueInUnits(const ItemInfo& info, uint32_t value);

}  // namespace boardctl
