// One row of the item reference: what the plug-in's catalogue says about an item, plus the
// hardware and firmware it reads and writes.
//
// The rows come from the catalogues themselves (catalogue_rows.h); docs/items.md and
// `boardctl items --markdown` print them (items_markdown.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace itemref {

struct ReferenceRow {
  uint32_t id = 0;
  std::optional<std::string> name;  // none for items without a name
  std::string item_class;           // "C_CPU_SETUP_ITEM"
  bool internal = false;            // built but never registered with the host
  uint32_t flags = 0;
  uint32_t default_value = 0;
  uint32_t minimum = 0;
  uint32_t step = 0;
  uint32_t count = 0;
  bool has_options = false;
  std::vector<std::optional<std::string>> options;  // `count` entries; none: value not offered
  uint32_t low_limit = 0;
  uint32_t high_limit = 0;
  std::string access;  // what the item reads and writes, one line
};

}  // namespace itemref
