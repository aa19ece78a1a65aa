// Finding the item an ITEM argument names, by id or by name (item_lookup.h).
#include "item_lookup.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "errors.h"
#include "item_text.h"
#include "tools/common/edit_distance.h"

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

std::string Lower(std::string_view s) {
  std::string out(s);
  // std::tolower is undefined for negative values, so bytes above 0x7F must pass through unsigned
  // char.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

using tools_common::EditDistance;

// Up to three names close to `text`: the same letters in another case, a few letters off,
// or names that contain it; closest first.
std::vector<std::string> CloseNames(std::span<const ItemInfo> items, std::string_view text) {
  const std::string wanted = Lower(text);
  std::vector<std::pair<size_t, std::string>> scored;
  for (const ItemInfo& item : items) {
    if (!item.name) continue;
    const std::string name = Lower(item.name);
    size_t score = EditDistance(wanted, name);
    // A name that contains the text scores 2 at worst, however long it is, and so always passes
    // the cutoff below. Texts under three letters get no such bonus, as they occur inside too many
    // names.
    if (wanted.size() >= 3 && name.find(wanted) != std::string::npos) score = std::min<size_t>(score, 2);
    // The cutoff grows with the text: 2 edits up to eight letters, 4 for twelve.
    if (score <= std::max<size_t>(2, wanted.size() / 3)) scored.emplace_back(score, item.name);
  }
  std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> names;
  for (const auto& [score, name] : scored) {
    // Items can share a name, so repeats are dropped before the limit of three is counted.
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    if (names.size() == 3) break;
  }
  return names;
}

}  // namespace

// After "0x" one to eight digits will do, but bare digits must be exactly eight: "0x60001" is an
// id, "60001" is not. These limits and AllHex keep std::stoul from throwing and its result within
// 32 bits.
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
  // Every match is collected, not just the first, to tell a unique name from a shared one.
  std::vector<size_t> named;
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i].name && text == items[i].name) named.push_back(i);
  }
  if (named.size() == 1) return named.front();
  if (named.empty()) {
    std::string message = "no item \"" + std::string(text) + "\" on this board";
    const std::vector<std::string> close = CloseNames(items, text);
    for (size_t i = 0; i < close.size(); ++i)
      message += (i == 0 ? "; did you mean \"" : i + 1 == close.size() ? "\" or \"" : "\", \"") + close[i];
    if (!close.empty()) message += "\"?";
    throw UsageError(message + (close.empty() ? "; give" : " Give") +
                     " an id (0x00060001) or an exact name from 'boardctl items'");
  }
  std::string ids;
  for (size_t i : named) ids += (ids.empty() ? "" : ", ") + FormatId(items[i].id);
  throw UsageError("the name \"" + std::string(text) + "\" is shared by items " + ids +
                   "; name the one you mean by its id");
}

}  // namespace boardctl
