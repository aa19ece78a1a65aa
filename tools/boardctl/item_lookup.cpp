#include "item_lookup.h"

#include <string>
#include <vector>

#include "errors.h"
#include "item_text.h"

namespace boardctl {

namespace {

bool AllHex(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

}  // namespace

std::optional<uint32_t> ParseItemId(std::string_view text) {
  std::string_view digits;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    digits = text.substr(2);
    if (digits.size() > 8) return std::nullopt;
  } else if (text.size() == 8) {
    digits = text;
  } else {
    return std::nullopt;
  }
  if (!AllHex(digits)) return std::nullopt;
  return static_cast<uint32_t>(std::stoul(std::string(digits), nullptr, 16));
}

size_t ResolveItem(std::span<const ItemInfo> items, std::string_view text) {
  if (std::optional<uint32_t> id = ParseItemId(text)) {
    for (size_t i = 0; i < items.size(); ++i) {
      if (items[i].id == *id) return i;
    }
  }
  std::vector<size_t> named;
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i].name && text == items[i].name) named.push_back(i);
  }
  if (named.size() == 1) return named.front();
  if (named.empty()) {
    throw UsageError("no item \"" + std::string(text) +
                     "\" on this board; give an id (0x00060001) or an exact name from 'boardctl items'");
  }
  std::string ids;
  for (size_t i : named) ids += (ids.empty() ? "" : ", ") + FormatId(items[i].id);
  throw UsageError("the name \"" + std::string(text) + "\" is shared by items " + ids +
                   "; name the one you mean by its id");
}

}  // namespace boardctl
