// The small standalone SVG writer the tools draw their pictures with (svg_writer.h).
#include "svg_writer.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace tools_common {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Length of the valid UTF-8 sequence starting at text[i], or 0 when none starts there.
size_t Utf8SequenceLength(std::string_view text, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
  const uint8_t lead = byte(i);
  size_t length = 0;
  uint32_t code = 0;
  if (lead < 0x80) return 1;
  // C0 and C1 could only begin overlong forms, and leads above F4 would pass U+10FFFF, so both
  // fall through to 0, as does a stray continuation byte.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is refused before its missing bytes are read.
  if (i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC goes 0x02, 0x82, 0x20AC.
    code = (code << 6) | (byte(i + k) & 0x3F);
  }
  // Overlong forms, surrogates, beyond U+10FFFF, and the two non-characters XML forbids.
  if ((length == 3 && code < 0x800) || (length == 4 && code < 0x10000) || code > 0x10FFFF ||
      (code >= 0xD800 && code <= 0xDFFF) || code == 0xFFFE || code == 0xFFFF)
    return 0;
  return length;
}

}  // namespace

std::string XmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    const auto u = static_cast<uint8_t>(c);
    if (u >= 0x80) {
      const size_t length = Utf8SequenceLength(text, i);
      if (length == 0) {
        out += kReplacement;
        // Only one byte is skipped, so decoding resumes at the next byte and a valid character
        // after a bad one survives. A lone E2 82 becomes two replacement characters.
        ++i;
      } else {
        out.append(text.substr(i, length));
        i += length;
      }
      continue;
    }
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      // These three are the only characters below 0x20 that XML 1.0 permits.
      case '\t': case '\n': case '\r': out += c; break;
      default:
        if (u < 0x20 || u == 0x7F) out += kReplacement;
        else out += c;
    }
    ++i;
  }
  return out;
}

std::string SvgNumber(double value) {
  if (!std::isfinite(value)) return "0";
  double rounded = std::round(value * 100.0) / 100.0;
  // -0.001 rounds to -0.0, which compares equal to 0.0 and is replaced by the positive zero.
  if (rounded == 0.0) rounded = 0.0;  // no "-0"
  char buffer[512];  // the widest double in fixed notation fits
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, rounded, std::chars_format::fixed, 2);
  if (ec != std::errc()) return "0";
  // Two decimals are always present, so trimming stops at the point at the latest: "2.50" becomes
  // "2.5", and "100.00" becomes "100" with its whole-number zeros intact.
  std::string_view digits(buffer, static_cast<size_t>(end - buffer));
  while (digits.back() == '0') digits.remove_suffix(1);
  if (digits.back() == '.') digits.remove_suffix(1);
  return std::string(digits);
}

SvgWriter::SvgWriter(double width, double height) {
  out_ = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"";
  attribute("width", SvgNumber(width));
  attribute("height", SvgNumber(height));
  attribute("viewBox", "0 0 " + SvgNumber(width) + " " + SvgNumber(height));
  out_ += ">\n";
}

void SvgWriter::style(std::string_view css) {
  indent();
  out_ += "<style>";
  // The XML parser undoes the escaping, so a selector such as "g > rect" reaches the style engine
  // unchanged.
  out_ += XmlEscape(css);
  out_ += "</style>\n";
}

void SvgWriter::begin_group(const SvgAttributes& attributes) {
  open_tag("g", attributes);
  out_ += ">\n";
  // Raised before the title is written, so that the title is indented as a child of the group.
  ++depth_;
  if (!attributes.title.empty()) {
    indent();
    out_ += "<title>" + XmlEscape(attributes.title) + "</title>\n";
  }
}

void SvgWriter::end_group() {
  // A call with no group open is ignored, which keeps the root element open until finish().
  if (depth_ <= 1) return;
  --depth_;
  indent();
  out_ += "</g>\n";
}

void SvgWriter::rect(double x, double y, double width, double height, const SvgAttributes& attributes) {
  // The shared attributes come first, so attributes.extra must not repeat a name written below:
  // XML forbids the same attribute twice in one tag.
  open_tag("rect", attributes);
  attribute("x", SvgNumber(x));
  attribute("y", SvgNumber(y));
  attribute("width", SvgNumber(width));
  attribute("height", SvgNumber(height));
  close_element("rect", attributes);
}

void SvgWriter::line(double x1, double y1, double x2, double y2, const SvgAttributes& attributes) {
  open_tag("line", attributes);
  attribute("x1", SvgNumber(x1));
  attribute("y1", SvgNumber(y1));
  attribute("x2", SvgNumber(x2));
  attribute("y2", SvgNumber(y2));
  close_element("line", attributes);
}

namespace {

std::string PointList(std::span<const SvgPoint> points) {
  std::string list;
  for (const SvgPoint& p : points) {
    if (!list.empty()) list += ' ';
    list += SvgNumber(p.x) + "," + SvgNumber(p.y);
  }
  return list;
}

}  // namespace

void SvgWriter::polyline(std::span<const SvgPoint> points, const SvgAttributes& attributes) {
  open_tag("polyline", attributes);
  attribute("points", PointList(points));
  close_element("polyline", attributes);
}

void SvgWriter::polygon(std::span<const SvgPoint> points, const SvgAttributes& attributes) {
  open_tag("polygon", attributes);
  attribute("points", PointList(points));
  close_element("polygon", attributes);
}

void SvgWriter::circle(double cx, double cy, double r, const SvgAttributes& attributes) {
  open_tag("circle", attributes);
  attribute("cx", SvgNumber(cx));
  attribute("cy", SvgNumber(cy));
  attribute("r", SvgNumber(r));
  close_element("circle", attributes);
}

void SvgWriter::text(double x, double y, std::string_view content, const SvgAttributes& attributes,
                     SvgAnchor anchor) {
  open_tag("text", attributes);
  attribute("x", SvgNumber(x));
  attribute("y", SvgNumber(y));
  // Any other anchor writes nothing and leaves SVG's default, start.
  if (anchor == SvgAnchor::kMiddle) attribute("text-anchor", "middle");
  if (anchor == SvgAnchor::kEnd) attribute("text-anchor", "end");
  out_ += ">";
  if (!attributes.title.empty()) out_ += "<title>" + XmlEscape(attributes.title) + "</title>";
  // Content stays on the line of its tags, because added line breaks or indentation would become
  // part of the text.
  out_ += XmlEscape(content);
  out_ += "</text>\n";
}

std::string SvgWriter::finish() {
  while (depth_ > 1) end_group();
  out_ += "</svg>\n";
  std::string done = std::move(out_);
  // A moved-from string has unspecified content, so it is emptied explicitly. The root start tag
  // is not written again, so the writer cannot begin a second document.
  out_.clear();
  return done;
}

void SvgWriter::open_tag(std::string_view name, const SvgAttributes& attributes) {
  indent();
  out_ += '<';
  out_ += name;
  if (!attributes.id.empty()) attribute("id", attributes.id);
  if (!attributes.cls.empty()) attribute("class", attributes.cls);
  for (const auto& [key, value] : attributes.extra) attribute(key, value);
}

void SvgWriter::close_element(std::string_view name, const SvgAttributes& attributes) {
  // Without a title the element closes itself; with one it needs an end tag, as the title is its
  // child.
  if (attributes.title.empty()) {
    out_ += "/>\n";
    return;
  }
  out_ += "><title>" + XmlEscape(attributes.title) + "</title></";
  out_ += name;
  out_ += ">\n";
}

void SvgWriter::attribute(std::string_view name, std::string_view value) {
  out_ += ' ';
  out_ += name;
  out_ += "=\"";
  // Only the value is escaped, so the name must already be a valid XML name.
  out_ += XmlEscape(value);
  out_ += '"';
}

// Depth 1 gives no spaces, depth 3 gives four. Below 1 the unsigned subtraction would wrap to a
// huge count, which the guard in end_group() prevents.
void SvgWriter::indent() { out_.append(static_cast<size_t>(depth_) * 2 - 2, ' '); }

}  // namespace tools_common
