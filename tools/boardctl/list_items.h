// List items (type 0x0D): the sub-values an item hands out in `buffer`, and the key/value
// list a SetItem takes.
//
// A GetItem list is sub-descriptors of seven words (key, current value, flags, default,
// minimum, step, count) ended by a key 0xFFFFFFFF; each sub-value is a step count of its own
// range, decoded like an item's range (item_range.h). A SetItem list is (key, value) pairs
// ended by 0xFFFFFFFF. The CPU's internal voltages name their keys: 0 "offset", 1 "target"
// (both in mV), 2 "mode".
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "item_records.h"
#include "item_text.h"

namespace boardctl {

inline constexpr uint32_t kListEnd = 0xFFFFFFFF;

struct ListEntry {
  uint32_t key = 0;
  uint32_t value = 0;
  uint32_t flags = 0;
  uint32_t default_value = 0;
  uint32_t minimum = 0;
  uint32_t step = 0;
  uint32_t count = 0;
};

// The sub-descriptors in `words` (up to the end key; a cut-off last entry is dropped).
std::vector<ListEntry> ParseList(const std::vector<uint32_t>& words);

// The key's name for this item ("offset"), or "key N".
std::string KeyName(const ItemInfo& item, uint32_t key);
// The sub-value in its units: "-50 mV", or the decoded number when the key has no unit.
std::string EntryValueText(const ItemInfo& item, const ListEntry& entry, uint32_t value);
// One line per sub-value: "offset -50 mV (raw 949), range -999 to 999 mV".
std::string DescribeList(const ItemInfo& item, const std::vector<ListEntry>& entries);
Json ListJson(const std::vector<ListEntry>& entries);

// KEY=VALUE arguments as the SetItem list, end word included. KEY is a number or a key name
// of the item; VALUE a raw 32-bit number or, for a key in mV, a voltage ("-50mV", "1.2V").
// Each value is checked against the range of its key's sub-descriptor in `current` (the
// list the item hands out now), as a plain value is against the item's range: outside it
// is refused, or with `force` sent and warned about on `warnings`. A key without a
// sub-descriptor is not checked. Throws UsageError naming the bad argument.
std::vector<uint32_t> BuildSetList(const ItemInfo& item, const std::vector<std::string>& pairs,
                                   const std::vector<ListEntry>& current, bool force, std::ostream& warnings);

}  // namespace boardctl
