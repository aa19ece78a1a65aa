// The host's side of the item callbacks, for tests: enumerates what was registered with the
// host library and calls an item's three callbacks the way a host does.
//
// Records are handed over inside a larger host record whose reserved words and tail carry a
// guard pattern; a callback that writes where the plug-in must not is reported as a test
// failure. Items are looked up by id; an id that is not registered throws.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "items/framework/item_types.h"

namespace testsupport {

class ItemHost {
 public:
  uint32_t count() const;
  // Ids in registration order.
  std::vector<uint32_t> ids() const;
  // Registration index of `id`, if registered.
  std::optional<uint32_t> find(uint32_t id) const;

  // The item's descriptor through its info callback.
  ITEM_INFO describe(uint32_t id) const;
  ITEM_INFO describe_at(uint32_t index) const;
  // GetItem through the get callback; `buffer`/`buffer_size` (bytes) for list items.
  ITEM_STATUS get(uint32_t id, uint32_t* buffer = nullptr, uint32_t buffer_size = 0) const;
  // SetItem through the set callback with `value` and `operation`.
  ITEM_STATUS set(uint32_t id, uint32_t value, uint32_t operation) const;
  // SetItem of a list item: the host's `buffer` of `buffer_size` bytes, `value` 0.
  ITEM_STATUS set_list(uint32_t id, uint32_t* buffer, uint32_t buffer_size, uint32_t operation = 0) const;
  // GetItem / SetItem with `value`, `operation`, `buffer` and `buffer_size` taken from `in`
  // (list items that take a fan index and a list at once).
  ITEM_STATUS get_with(uint32_t id, const ITEM_STATUS& in) const;
  ITEM_STATUS set_with(uint32_t id, const ITEM_STATUS& in) const;
  // The same by registration index.
  ITEM_STATUS get_at(uint32_t index, uint32_t* buffer = nullptr, uint32_t buffer_size = 0) const;
  ITEM_STATUS set_at(uint32_t index, uint32_t value, uint32_t operation) const;

 private:
  ITEM_STATUS call(uint32_t index, bool set, const ITEM_STATUS& in) const;
  uint32_t index_of(uint32_t id) const;
};

// "0x%08X", for messages.
std::string HexId(uint32_t id);

}  // namespace testsupport
