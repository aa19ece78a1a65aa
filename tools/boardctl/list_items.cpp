/*
 * Turns the words of a list item into entries, shows them as text or JSON, and builds the words
 * that set new sub-values. A sub-value is kept as a raw step count; it is decoded through its own
 * entry's minimum, step and count when text is made, and a typed voltage goes the other way
 * through StepOf. BuildSetList takes its ranges from entries such as ParseList yields. One key
 * table gives names and units to both printing and parsing.
 */
#include "list_items.h"

#include <ostream>

#include "errors.h"
#include "item_units.h"
#include "item_range.h"
#include "number_text.h"

namespace boardctl {

namespace {

constexpr uint32_t kWordsPerEntry = 7;

struct KeyInfo {
  const char* name;
  const char* unit;
};

// Group 0x03's list items are the internal voltages.
constexpr KeyInfo kVoltageKeys[] = {{"offset", " mV"}, {"target", " mV"}, {"mode", ""}};

const KeyInfo* KeyOf(const ItemInfo& item, uint32_t key) {
  // The top byte of the id is the group. The bound on key matters because keys come from the item
  // or the user, and the name search in BuildSetList relies on null to end.
  if ((item.id >> 24) == 0x03 && key < std::size(kVoltageKeys)) return &kVoltageKeys[key];
  return nullptr;
}

}  // namespace

std::vector<ListEntry> ParseList(const std::vector<uint32_t>& words) {
  std::vector<ListEntry> out;
  // The size test comes first, so words[i] is read only when a whole entry fits, and a list
  // without an end key still stops.
  for (size_t i = 0; i + kWordsPerEntry <= words.size() && words[i] != kListEnd; i += kWordsPerEntry) {
    out.push_back({words[i], words[i + 1], words[i + 2], words[i + 3], words[i + 4], words[i + 5], words[i + 6]});
  }
  return out;
}

std::string KeyName(const ItemInfo& item, uint32_t key) {
  if (const KeyInfo* k = KeyOf(item, key)) return k->name;
  return "key " + std::to_string(key);
}

std::string EntryValueText(const ItemInfo& item, const ListEntry& entry, uint32_t value) {
  const KeyInfo* k = KeyOf(item, entry.key);
  return FormatRangeValue(DecodeRange(entry.minimum, entry.step, entry.count), value) + (k ? k->unit : "");
}

std::string DescribeList(const ItemInfo& item, const std::vector<ListEntry>& entries) {
  std::string out;
  for (const ListEntry& e : entries) {
    out += "    " + KeyName(item, e.key) + " " + EntryValueText(item, e, e.value) + " (raw " +
           std::to_string(e.value) + ")";
    // With a count of 0 there is no last step, and e.count - 1 would wrap to 0xFFFFFFFF.
    if (e.count > 0)
      out += ", range " + EntryValueText(item, e, 0) + " to " + EntryValueText(item, e, e.count - 1) + ", default " +
             EntryValueText(item, e, e.default_value);
    out += "\n";
  }
  return out;
}

Json ListJson(const std::vector<ListEntry>& entries) {
  Json list = Json::array();
  for (const ListEntry& e : entries) {
    Json j;
    j["key"] = e.key;
    j["value"] = e.value;
    j["flags"] = e.flags;
    j["default_value"] = e.default_value;
    j["minimum"] = e.minimum;
    j["step"] = e.step;
    j["count"] = e.count;
    list.push_back(j);
  }
  return list;
}

std::vector<uint32_t> BuildSetList(const ItemInfo& item, const std::vector<std::string>& pairs,
                                   const std::vector<ListEntry>& current, bool force, std::ostream& warnings) {
  std::vector<uint32_t> words;
  for (const std::string& pair : pairs) {
    const size_t eq = pair.find('=');
    if (eq == std::string::npos)
      throw UsageError("\"" + pair + "\" is not KEY=VALUE; a list item takes its sub-values as KEY=VALUE");
    const std::string key_text = pair.substr(0, eq);
    const std::string value_text = pair.substr(eq + 1);
    std::optional<uint32_t> key = ParseNumber32(key_text);
    // Names are tried only when the key is no number, and their case must match.
    for (uint32_t k = 0; !key && KeyOf(item, k); ++k)
      if (key_text == KeyOf(item, k)->name) key = k;
    if (!key) throw UsageError("\"" + key_text + "\" is neither a key number nor a key of " + ItemLabel(item));
    const ListEntry* entry = nullptr;
    // An entry with count 0 is passed over, so its key goes unchecked; if a key repeats, the last
    // usable entry wins.
    for (const ListEntry& e : current)
      if (e.key == *key && e.count > 0) entry = &e;
    const DecodedRange range = entry ? DecodeRange(entry->minimum, entry->step, entry->count) : DecodedRange{};
    const std::string accepted =
        entry ? EntryValueText(item, *entry, 0) + " to " + EntryValueText(item, *entry, entry->count - 1) + " (raw 0 to " +
                    std::to_string(entry->count - 1) + ")"
              : std::string();
    // The raw reading comes first: "-50" is the raw value 4294967246, while "-50mV" fails here and
    // is read as a voltage below.
    std::optional<uint32_t> value = ParseNumber32(value_text);
    const KeyInfo* named = KeyOf(item, *key);
    int pow10 = 0;
    std::optional<Decimal> amount;
    if (!value && named && *named->unit && (amount = ParseMillivolts(value_text, &pow10))) {
      if (!entry) throw UsageError("\"" + pair + "\": the item gave no range to find " + value_text + " in; give the raw value");
      const StepResult r = StepOf(range, *amount, pow10);
      // This refusal holds even with force, since an amount off the range has no step to send.
      if (!r.step) throw UsageError("\"" + pair + "\": " + value_text + " is " + r.why + " of " + KeyName(item, *key) + ", " + accepted);
      value = r.step;
    }
    if (!value)
      throw UsageError("\"" + value_text + "\" in \"" + pair + "\" is not a value; give the raw value" +
                       (named && *named->unit ? " or one in mV or V (-50mV, 1.2V)" : ""));
    // Valid steps are 0 to count - 1: with a count of 1999, 1998 passes and 1999 does not.
    if (entry && *value >= entry->count) {
      const std::string why = ItemLabel(item) + " takes " + KeyName(item, *key) + " " + accepted + ", not " +
                              std::to_string(*value);
      if (!force) throw UsageError(why + "; pass --force to send it anyway");
      warnings << "boardctl: warning: " << why << "; sent as asked (--force)\n";
    }
    words.push_back(*key);
    words.push_back(*value);
  }
  words.push_back(kListEnd);
  return words;
}

}  // namespace boardctl
