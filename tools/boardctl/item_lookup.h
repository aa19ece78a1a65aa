// Finding the item an ITEM argument names.
//
// ITEM is an id in hex ("0x00060001", or the eight digits "00060001" as the plug-in logs
// them) or an item's exact name. A name that several items share is refused with the list of
// their ids, so that the user names the one meant by its id.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "item_records.h"

namespace boardctl {

// The id that `text` spells, if it is in one of the two id forms.
std::optional<uint32_t> ParseItemId(std::string_view text);

// Index of the item `text` names. Throws UsageError when no item matches or when the name is
// shared. An id form that matches no id is still tried as a name.
size_t ResolveItem(std::span<const ItemInfo> items, std::string_view text);

}  // namespace boardctl
