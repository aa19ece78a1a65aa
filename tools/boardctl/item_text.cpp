// How boardctl shows items and records as text and JSON (item_text.h).
#include "item_text.h"

#include <cstdio>

#include "item_range.h"
#include "item_units.h"

namespace boardctl {

std::string FormatId(uint32_t id) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", id);
  return text;
}

std::string FormatHex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", v);
  return text;
}

// The status is matched as a whole, not bit by bit: 0x21 is OK+DEFAULT, but 0x41 is "unknown".
std::string StatusName(int32_t status) {
  switch (status) {
    case kStatusInvalid: return "INVALID (no answer)";
    case kStatusFailed: return "FAILED";
    case kStatusOk: return "OK";
    case kStatusUnsupported: return "UNSUPPORTED";
    case kStatusOk | kStatusDefaultBit: return "OK+DEFAULT";
    case kStatusBufferTooSmall: return "BUFFER_TOO_SMALL";
    default: return "unknown";
  }
}

std::string StatusText(int32_t status) {
  char code[16];
  std::snprintf(code, sizeof code, status >= -1 && status <= 9 ? "%d" : "0x%X", status);
  return std::string("status ") + code + " " + StatusName(status);
}

std::string OperationName(uint32_t operation) {
  std::string out;
  if (operation & kOpSave) out += "SAVE";
  if (operation & kOpApply) out += out.empty() ? "APPLY" : "+APPLY";
  // Bits without a name are kept as hex, so an unexpected operation stays visible: 0x9 gives
  // "SAVE+0x8".
  if (const uint32_t rest = operation & ~(kOpSave | kOpApply)) out += (out.empty() ? "" : "+") + FormatHex(rest);
  return out.empty() ? "none" : out;
}

std::string ItemLabel(const ItemInfo& info) {
  return FormatId(info.id) + (info.name ? std::string(" \"") + info.name + "\"" : std::string(" (no name)"));
}

void PutId(Json& j, uint32_t id, const std::string& key) {
  j[key] = id;
  j[key + "_hex"] = FormatId(id);
}

std::string DescribeItem(const ItemInfo& info) {
  char type[8];
  std::snprintf(type, sizeof type, "0x%02X", ItemType(info.id));
  std::string out = "    type " + std::string(type) + "  flags " + FormatId(info.flags) +
                    "  default " + std::to_string(info.default_value);
  const ItemUnit unit = UnitOf(info);
  // A reading's default is a reading; a ranged setting's is a step count.
  const std::string in_units = unit.reading ? ReadingText(info, info.default_value)
                                            : ValueInUnits(info, info.default_value);
  // The converted default is added only when it says something new; a range that starts at 0 with
  // step 1 and no unit would just repeat the raw number.
  if (!in_units.empty() && in_units != std::to_string(info.default_value)) out += " (" + in_units + ")";
  if (const char* option = OptionText(info, info.default_value)) out += std::string(" (\"") + option + "\")";
  out += "\n";
  // A step of 0 means that the value is a plain index from 0 to count - 1, with no scale behind
  // it. Items with option texts are listed below instead.
  if (info.count > 0 && !info.option_texts) {
    out += std::string(unit.reading ? "    readings " : info.step == 0 ? "    index " : "    range ") +
           AcceptedValues(info) + "\n";
  }
  if (info.option_texts) {
    out += "    options";
    for (uint32_t k = 0; k < info.count; ++k) {
      // Null entries are skipped but k still advances, so the printed number is the raw value to
      // set.
      if (info.option_texts[k]) out += " " + std::to_string(k) + "=\"" + info.option_texts[k] + "\"";
    }
    out += "\n";
  }
  // Both limits at 0 are taken as no limits; one nonzero limit is enough to print the pair.
  if (info.low_limit || info.high_limit) {
    out += "    limits " + (unit.reading ? ReadingText(info, info.low_limit) + " to " + ReadingText(info, info.high_limit)
                                         : std::to_string(info.low_limit) + " to " + std::to_string(info.high_limit)) +
           "\n";
  }
  return out;
}

Json ItemInfoJson(const ItemInfo& info) {
  Json j;
  PutId(j, info.id);
  j["name"] = info.name ? Json(info.name) : Json(nullptr);
  j["type"] = ItemType(info.id);
  j["flags"] = info.flags;
  j["default_value"] = info.default_value;
  j["minimum"] = info.minimum;
  j["step"] = info.step;
  j["count"] = info.count;
  j["low_limit"] = info.low_limit;
  j["high_limit"] = info.high_limit;
  if (info.option_texts) {
    Json texts = Json::array();
    for (uint32_t k = 0; k < info.count; ++k) {
      // Null entries stay in the array, so that a text's position remains its raw value.
      texts.push_back(info.option_texts[k] ? Json(info.option_texts[k]) : Json(nullptr));
    }
    j["option_texts"] = texts;
  } else {
    // The key is written even without options, so every item has the same set of keys.
    j["option_texts"] = nullptr;
  }
  return j;
}

}  // namespace boardctl
