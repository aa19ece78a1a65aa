// An item's value in its unit and back (item_units.h): the one formatting path of `get`,
// `set`, `items` and `sensors`.
#include "item_units.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "number_text.h"

namespace boardctl {

namespace {

constexpr uint32_t kSensorGroup = 0x06;
constexpr uint32_t kBclkId = 0x03010011;

constexpr ItemUnit kTemperatureReading{Quantity::kTemperature, true, "°C", -1, 1, "temperature", {{"°C", 1}, {"C", 1}}};
constexpr ItemUnit kFanReading{Quantity::kFanSpeed, true, "RPM", 0, 0, "fan", {{"RPM", 0}}};
constexpr ItemUnit kVoltageReading{Quantity::kVoltage, true, "V", -3, 3, "voltage", {{"mV", 0}, {"V", 3}}};
constexpr ItemUnit kVoltageSetting{Quantity::kVoltage, false, "V", -3, 3, nullptr, {{"mV", 0}, {"V", 3}}};
constexpr ItemUnit kBclkSetting{Quantity::kFrequency, false, "MHz", -2, 2, nullptr, {{"MHz", 2}}};
constexpr ItemUnit kFrequencySetting{Quantity::kFrequency, false, "MHz", 0, 0, nullptr, {{"MHz", 0}}};
constexpr ItemUnit kRatioSetting{Quantity::kRatio, false, "", 0, 0, nullptr, {{"x", 0}}};

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
  // Strictly longer, so that a unit with no number in front of it does not match.
  return text.size() > suffix.size() && EqualNoCase(text.substr(text.size() - suffix.size()), suffix);
}

std::string_view Trim(std::string_view t) {
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  return t;
}

// True when raw values are step counts along a scale; option lists and plain indexes (step 0) are
// not.
bool Ranged(const ItemInfo& info) { return info.count > 0 && !info.option_texts && info.step != 0; }

// `text` without one of the unit's suffixes (or the ratio's "x" in front or behind); the
// suffix's power in `pow10`. nullopt when no suffix matches.
std::optional<std::string_view> StripUnit(const ItemUnit& unit, std::string_view text, int* pow10) {
  text = Trim(text);
  if (unit.quantity == Quantity::kRatio) {
    *pow10 = 0;
    if (text.size() > 1 && (text.front() == 'x' || text.front() == 'X')) return Trim(text.substr(1));
    if (text.size() > 1 && (text.back() == 'x' || text.back() == 'X')) return Trim(text.substr(0, text.size() - 1));
    return std::nullopt;
  }
  for (const UnitSuffix& s : unit.suffixes) {
    if (!s.text) break;
    if (EndsWithNoCase(text, s.text)) {
      *pow10 = s.pow10;
      return Trim(text.substr(0, text.size() - std::string_view(s.text).size()));
    }
  }
  return std::nullopt;
}

std::string Plural(uint32_t n, const char* one) { return std::to_string(n) + " " + one + (n == 1 ? "" : "s"); }

}  // namespace

ItemUnit UnitOf(const ItemInfo& info) {
  const uint32_t type = ItemType(info.id);
  // The sensor group goes first because type 0x02 is a measured voltage inside it and a voltage
  // setting outside it.
  if ((info.id >> 24) == kSensorGroup) {
    if (type == 0x03) return kTemperatureReading;
    if (type == 0x04) return kFanReading;
    if (type == 0x02) return kVoltageReading;
  }
  if (type == 0x02) return kVoltageSetting;
  // This id is itself of type 0x01, so it must be tested before the general frequency case.
  if (info.id == kBclkId) return kBclkSetting;
  if (type == 0x01) return kFrequencySetting;
  // Ratios are recognized by name only, and the match is case-sensitive.
  if (info.name && std::string_view(info.name).find("Ratio") != std::string_view::npos) return kRatioSetting;
  return {};
}

std::string FormatQuantity(const ItemUnit& unit, int64_t mantissa, int exponent) {
  if (unit.quantity == Quantity::kNone) return FormatScaled(mantissa, exponent);
  if (unit.quantity == Quantity::kRatio) return "ratio " + FormatScaled(mantissa, exponent);
  const double v = double(mantissa) * std::pow(10.0, exponent + unit.shift);
  char text[48];
  std::snprintf(text, sizeof text, "%.*f %s", unit.decimals, v, unit.symbol);
  return text;
}

// Temperatures can be below zero, so their raw word is read as signed: 0xFFFFFFCE is -50, shown as
// "-5.0 °C". The other readings stay unsigned.
int64_t ReadingNumber(const ItemInfo& info, uint32_t value) {
  return UnitOf(info).quantity == Quantity::kTemperature ? int64_t(int32_t(value)) : int64_t(value);
}

std::string ReadingText(const ItemInfo& info, uint32_t value) {
  return FormatQuantity(UnitOf(info), ReadingNumber(info, value), 0);
}

std::string ValueInUnits(const ItemInfo& info, uint32_t value) {
  const ItemUnit unit = UnitOf(info);
  if (unit.reading) return ReadingText(info, value);
  // An empty string tells the caller that the value has no meaning in units: there is no scale, or
  // it lies past the last step.
  if (!Ranged(info) || value >= info.count) return "";
  const DecodedRange range = DecodeRange(info.minimum, info.step, info.count);
  return FormatQuantity(unit, range.mantissa + int64_t(value) * range.step, range.exponent);
}

std::string AcceptedValues(const ItemInfo& info) {
  if (info.option_texts) {
    std::string offered;
    for (uint32_t k = 0; k < info.count; ++k) {
      if (info.option_texts[k])
        offered += (offered.empty() ? "" : ", ") + std::to_string(k) + " \"" + info.option_texts[k] + "\"";
    }
    return offered.empty() ? "no value" : "the options " + offered;
  }
  if (info.count == 0) return "";
  // Must come before the unit handling: with step 0 the range formula would give the same value
  // for every index.
  if (info.step == 0) return "0 to " + std::to_string(info.count - 1);
  const ItemUnit unit = UnitOf(info);
  const DecodedRange range = DecodeRange(info.minimum, info.step, info.count);
  if (unit.reading) {
    return FormatQuantity(unit, range.mantissa, range.exponent) + " to " +
           FormatQuantity(unit, range.mantissa + int64_t(info.count - 1) * range.step, range.exponent);
  }
  // The last value is k = count - 1, computed in 64 bits. With mantissa 1000, exponent 0, step 5
  // and count 161, a voltage reads "1.000 V to 1.800 V in steps of 0.005 V (raw 0 to 160, 161
  // values)".
  std::string text = FormatQuantity(unit, range.mantissa, range.exponent) + " to " +
                     FormatQuantity(unit, range.mantissa + int64_t(info.count - 1) * range.step, range.exponent);
  if (info.count > 1 && unit.quantity != Quantity::kRatio)
    text += " in steps of " + FormatQuantity(unit, range.step, range.exponent);
  return text + " (raw 0 to " + std::to_string(info.count - 1) + ", " + Plural(info.count, "value") + ")";
}

// Keeps the number exact as digits and a count of decimals: "1.25" becomes digits 125, scale 2. A
// second point, a stray character or a text with no digit gives nullopt.
std::optional<Decimal> ParseDecimal(std::string_view text) {
  text = Trim(text);
  Decimal d;
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  bool any = false, point = false;
  for (char c : text) {
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    if (c < '0' || c > '9') return std::nullopt;
    // Checked before the multiplication, which keeps `digits` far below the 64-bit limit.
    if (d.digits > 100000000000000LL) return std::nullopt;  // more digits than any range holds
    d.digits = d.digits * 10 + (c - '0');
    if (point) ++d.scale;
    any = true;
  }
  if (!any) return std::nullopt;
  if (negative) d.digits = -d.digits;
  return d;
}

// Solves the equation below for k. For "1.25 V" (digits 125, scale 2, pow10 3) on a range with
// mantissa 1000, exponent 0 and step 5, shift is 1, the left side becomes 1250, the offset is 250
// and k is 50.
StepResult StepOf(const DecodedRange& range, const Decimal& amount, int pow10) {
  // amount.digits × 10^(pow10 - scale) = (mantissa + k × step) × 10^exponent
  int shift = pow10 - amount.scale - range.exponent;
  __int128 lhs = amount.digits;
  for (; shift > 0; --shift) lhs *= 10;
  for (; shift < 0; ++shift) {
    // A remainder means the amount is finer than the range can express, as with 1.2505 V on a
    // range in whole mV; it is refused, not rounded.
    if (lhs % 10 != 0) return {std::nullopt, "off the range's steps"};
    lhs /= 10;
  }
  // Also guards the remainder and division below against a zero step.
  if (range.count == 0 || range.step <= 0) return {std::nullopt, "the item has no range of steps"};
  const __int128 offset = lhs - range.mantissa;
  if (offset % range.step != 0) return {std::nullopt, "off the range's steps"};
  const __int128 k = offset / range.step;
  // An amount below the minimum gives a negative k, so both ends are checked before the cast to
  // unsigned.
  if (k < 0 || k >= range.count) return {std::nullopt, "outside the range"};
  return {uint32_t(k), ""};
}

// Tries a raw number, then an option text, then a number with a unit. `why` is written only when
// nullopt is returned, and must not be null then.
std::optional<uint32_t> ParseItemValue(const ItemInfo& info, std::string_view text, std::string* why) {
  // A number without a unit is the raw value and is not checked against the range here: on a
  // voltage setting "1200" means step 1200, while "1200 mV" means 1.2 V.
  if (std::optional<uint32_t> v = ParseNumber32(text)) return v;
  if (info.option_texts) {
    for (uint32_t k = 0; k < info.count; ++k)
      if (info.option_texts[k] && EqualNoCase(Trim(text), info.option_texts[k])) return k;
  }
  const ItemUnit unit = UnitOf(info);
  int pow10 = 0;
  // Only settings with a scale and a unit are parsed this way; a reading's value is not a step
  // count.
  if (Ranged(info) && !unit.reading && unit.quantity != Quantity::kNone) {
    if (std::optional<std::string_view> number = StripUnit(unit, text, &pow10)) {
      if (std::optional<Decimal> amount = ParseDecimal(*number)) {
        const StepResult r = StepOf(DecodeRange(info.minimum, info.step, info.count), *amount, pow10);
        // A well-formed amount that fits no step gets the specific reason; a text that is no
        // amount at all falls through to the general message below.
        if (r.step) return r.step;
        *why = "\"" + std::string(text) + "\" is " + r.why + ": it takes " + AcceptedValues(info);
        return std::nullopt;
      }
    }
  }
  const std::string accepted = AcceptedValues(info);
  *why = "\"" + std::string(text) + "\" is not a value of this item; " +
         (accepted.empty() ? std::string("it takes a 32-bit number (decimal, 0x hex or negative)")
                           : "it takes " + accepted);
  return std::nullopt;
}

// The result is not yet in millivolts: the caller must still apply *pow10. "1.25 V" gives digits
// 125, scale 2 and *pow10 3, so 125 × 10^(3-2) = 1250 mV. A number without a unit is refused.
std::optional<Decimal> ParseMillivolts(std::string_view text, int* pow10) {
  if (std::optional<std::string_view> number = StripUnit(kVoltageSetting, text, pow10)) return ParseDecimal(*number);
  return std::nullopt;
}

}  // namespace boardctl
