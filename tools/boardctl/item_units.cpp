#include "item_units.h"

#include "item_range.h"

namespace boardctl {

std::string ValueInUnits(const ItemInfo& info, uint32_t value) {
  if (info.count == 0 || info.option_texts || value >= info.count) return "";
  const std::string decoded = FormatRangeValue(DecodeRange(info.minimum, info.step, info.count), value);
  if (ItemType(info.id) == 0x02) return decoded + " mV";
  if (info.name && std::string(info.name).find("Ratio") != std::string::npos) return "ratio " + decoded;
  return decoded;
}

}  // namespace boardctl
