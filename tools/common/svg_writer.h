// A small writer of standalone SVG documents, for the pictures the tools draw (the flash
// map of an update, sensor plots).
//
// The writer appends elements to one text in document order: a viewBox, an optional style
// block, rectangles, lines, polylines, polygons, circles and text, nested in groups that may carry a class and a
// title (the tooltip a browser shows). Every text and attribute value is escaped for XML and
// made valid UTF-8, and numbers are written the same way on every machine (no locale, at
// most two decimals), so that the same drawing gives the same bytes. The result has no
// scripts and names no external resource: it opens on its own in any browser.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tools_common {

// Escapes `text` for XML character data and attribute values (& < > " '), replaces the
// control characters XML 1.0 forbids with U+FFFD and every byte that is not part of a valid
// UTF-8 sequence with U+FFFD.
std::string XmlEscape(std::string_view text);

// A number as SVG coordinates take it: at most two decimals, no trailing zeros, no exponent,
// never "-0".
std::string SvgNumber(double value);

struct SvgPoint {
  double x = 0;
  double y = 0;
};

// What any element may carry besides its geometry. `title` becomes a <title> child (shown
// as a tooltip); `extra` are further attributes, written in the given order.
struct SvgAttributes {
  std::string_view cls{};  // class attribute, matched by the style block
  std::string_view title{};  // tooltip text
  std::string_view id{};
  std::vector<std::pair<std::string, std::string>> extra{};
};

enum class SvgAnchor { kStart, kMiddle, kEnd };

class SvgWriter {
 public:
  // A document `width` x `height` user units wide and high, with viewBox="0 0 width height".
  SvgWriter(double width, double height);

  // A <style> block (CSS). The text is escaped as any other, which CSS selectors and
  // declarations never need.
  void style(std::string_view css);
  void begin_group(const SvgAttributes& attributes = {});
  void end_group();

  void rect(double x, double y, double width, double height, const SvgAttributes& attributes = {});
  void line(double x1, double y1, double x2, double y2, const SvgAttributes& attributes = {});
  void polyline(std::span<const SvgPoint> points, const SvgAttributes& attributes = {});
  void polygon(std::span<const SvgPoint> points, const SvgAttributes& attributes = {});
  void circle(double cx, double cy, double r, const SvgAttributes& attributes = {});
  void text(double x, double y, std::string_view content, const SvgAttributes& attributes = {},
            SvgAnchor anchor = SvgAnchor::kStart);

  // Closes any group still open and the document, and returns the whole text. The writer is
  // empty afterwards.
  std::string finish();

 private:
  void open_tag(std::string_view name, const SvgAttributes& attributes);
  void close_element(std::string_view name, const SvgAttributes& attributes);
  void attribute(std::string_view name, std::string_view value);
  void indent();

  std::string out_;
  int depth_ = 1;
};

}  // namespace tools_common
