// Region lookup by name.
#include "region_table.h"

// Scans the table comparing names through their terminators, so a mere prefix does not match.
const FlashRegion* FindRegion(const char* name) {
  for (const FlashRegion& region : kRegionTable) {
    uint32_t i = 0;
    while (region.name[i] != 0 && region.name[i] == name[i]) ++i;
    if (region.name[i] == name[i]) return &region;
  }
  return nullptr;
}
