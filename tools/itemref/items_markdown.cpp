/*
 * Turns a list of item rows into one Markdown document: title, introduction, column legend, a
 * table per item group and a closing total. The writer goes over the rows once to collect the
 * groups and their counts, then once more per group to print its rows, so a group's rows need not
 * be adjacent. The range, option and limit helpers return an empty string when a row has nothing
 * to show, which leaves the cell blank. Values are scaled as integer digits with a decimal point
 * inserted, so no floating-point rounding occurs.
 */
#include "items_markdown.h"

#include <cstdio>
#include <map>

namespace itemref {

namespace {

std::string Hex(uint32_t v, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, unsigned(v));
  return text;
}

// mantissa * 10^exponent as decimal text: (100000, -2) -> "1000.00", (2, 2) -> "200".
std::string Scaled(int64_t mantissa, int exponent) {
  for (; exponent > 0; --exponent) mantissa *= 10;
  const bool negative = mantissa < 0;
  std::string digits = std::to_string(negative ? -mantissa : mantissa);
  if (exponent < 0) {
    const size_t places = size_t(-exponent);
    // Zeros are padded in until one digit stands before the point: (5, -2) goes from "5" to "005"
    // and then "0.05".
    if (digits.size() <= places) digits.insert(0, places + 1 - digits.size(), '0');
    digits.insert(digits.size() - places, ".");
  }
  return negative ? "-" + digits : digits;
}

// The plug-in's units by item type: millivolts, tenths of a degree Celsius (shown in
// degrees), revolutions per minute; other kinds are plain numbers.
struct Unit {
  int extra_exponent;
  const char* suffix;
};
// The type is bits 16 to 23 of the id.
Unit UnitOf(uint32_t id) {
  switch (uint8_t(id >> 16)) {
    case 0x02: return {0, " mV"};
    case 0x03: return {-1, " °C"};
    case 0x04: return {0, " RPM"};
  }
  return {0, ""};
}

// The top byte of `minimum` is a signed power of ten, its low 24 bits a signed mantissa; `step`
// shares that exponent. Minimum 800, step 5 and count 3 in millivolts give "800 mV to 810 mV, step
// 5 (3 values)".
std::string RangeText(const ReferenceRow& r) {
  if (r.count == 0 || r.has_options) return "";
  const int exponent = int(int8_t(r.minimum >> 24)) + UnitOf(r.id).extra_exponent;
  // The left shift drops the exponent byte, and the signed right shift spreads bit 23, so
  // 0x00FFFFFF becomes -1.
  const int64_t mantissa = int64_t(int32_t(r.minimum << 8) >> 8);
  const int64_t step = int64_t(r.step);
  const std::string unit = UnitOf(r.id).suffix;
  std::string text = Scaled(mantissa, exponent) + unit;
  if (r.count > 1) {
    text += " to " + Scaled(mantissa + step * (int64_t(r.count) - 1), exponent) + unit + ", step " +
            Scaled(step, exponent);
  }
  return text + " (" + std::to_string(r.count) + (r.count == 1 ? " value)" : " values)");
}

std::string OptionsText(const ReferenceRow& r) {
  std::string text;
  for (size_t k = 0; k < r.options.size(); ++k) {
    // Skipped values keep their number, so the texts after a gap still show the real option value.
    if (!r.options[k]) continue;
    text += (text.empty() ? "" : ", ") + std::to_string(k) + " \"" + *r.options[k] + "\"";
  }
  return text;
}

// Only two zeros together mean no limits; a single zero is printed. A temperature limit of 850
// shows as 85.0.
std::string LimitsText(const ReferenceRow& r) {
  if (r.low_limit == 0 && r.high_limit == 0) return "";
  const Unit unit = UnitOf(r.id);
  return "limits " + Scaled(r.low_limit, unit.extra_exponent) + " to " + Scaled(r.high_limit, unit.extra_exponent) +
         unit.suffix;
}

// A table cell: no line breaks, bars escaped.
std::string Cell(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '|' ? std::string("\\|") : std::string(1, c);
  return out;
}

}  // namespace

void WriteItemsMarkdown(const std::vector<ReferenceRow>& rows, const std::string& title, const std::string& intro,
                        std::ostream& out) {
  out << "# " << title << "\n\n" << intro << "\n\n";
  out << "Columns: the item id (group, type and index); its name; its class; the `flags` of its\n"
         "descriptor; its range, value k of which is the k-th value shown, in the plug-in's units\n"
         "(millivolts, degrees Celsius, RPM; ratios and settings as plain numbers), with a sensor's\n"
         "low and high limits; its option texts by value; `default_value` as the descriptor holds it;\n"
         "and what the item reads and writes. Internal items are built but never registered with the\n"
         "host: other items use them through their slots.\n";
  // Groups in the order the rows come (chain order), each with its counts.
  std::vector<uint8_t> order;
  std::map<uint8_t, std::pair<int, int>> counts;  // public, internal
  for (const ReferenceRow& r : rows) {
    const uint8_t group = uint8_t(r.id >> 24);
    // This test must come before the increment, because indexing `counts` creates the entry.
    if (!counts.count(group)) order.push_back(group);
    (r.internal ? counts[group].second : counts[group].first) += 1;
  }
  for (uint8_t group : order) {
    const auto [pub, internal] = counts[group];
    out << "\n## Group " << Hex(group, 2) << "\n\n"
        << pub + internal << " items: " << pub << " public, " << internal << " internal.\n\n"
        << "| Id | Name | Class | Flags | Range | Options | Default | Reads and writes |\n"
        << "|---|---|---|---|---|---|---|---|\n";
    for (const ReferenceRow& r : rows) {
      if (uint8_t(r.id >> 24) != group) continue;
      std::string name = r.name ? "\"" + *r.name + "\"" : std::string("(no name)");
      if (r.internal) name += " (internal)";
      std::string range = RangeText(r);
      const std::string limits = LimitsText(r);
      // Range and limits share one cell, and the separator appears only when both are present.
      if (!limits.empty()) range += (range.empty() ? "" : "; ") + limits;
      out << "| `" << Hex(r.id, 8) << "` | " << Cell(name) << " | `" << r.item_class << "` | "
          << (r.flags ? Hex(r.flags, 8) : std::string("0")) << " | " << Cell(range) << " | " << Cell(OptionsText(r))
          << " | " << r.default_value << " | " << Cell(r.access) << " |\n";
    }
  }
  out << "\n" << rows.size() << " items in all.\n";
}

}  // namespace itemref
