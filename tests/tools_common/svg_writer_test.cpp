// The SVG writer: what it writes is read back with an XML parser, escaping included.
#include "svg_writer.h"

#include <cmath>
#include <string>

#include <gtest/gtest.h>
#include <pugixml.hpp>

namespace tools_common {
namespace {

// Checks the SVG writer by parsing its output again, and its helpers XmlEscape and SvgNumber
// against tables of exact strings. Parse reports a bad document with the parser's message, the
// offset and the full text, but it does not stop the test, so the caller gets whatever was parsed.
pugi::xml_document Parse(const std::string& text) {
  pugi::xml_document doc;
  const pugi::xml_parse_result result = doc.load_string(text.c_str());
  EXPECT_TRUE(result) << result.description() << " at " << result.offset << " in\n" << text;
  return doc;
}

TEST(SvgWriter, DocumentReadsBackWithItsElementsTextsAndAttributes) {
  SvgWriter svg(320, 120.5);
  svg.style(".band > rect { fill: #abc; }");
  svg.begin_group({.cls = "band", .title = "FV_MAIN <0x100000 & up>"});
  svg.rect(1, 2, 3.25, 4, {.cls = "blk same", .title = "block 0x10", .extra = {{"data-state", "same"}}});
  svg.rect(5, 6, 7, 8);
  svg.end_group();
  svg.begin_group({.id = "left-open"});
  // -0.004 rounds to zero at two decimals and must lose its minus sign too, so both y values read
  // back as "0".
  svg.line(0, 0.004, 10, -0.004, {.cls = "axis"});
  const SvgPoint points[] = {{0, 1}, {2.5, 3}, {4, 5.125}};
  svg.polyline(points, {.cls = "trace"});
  svg.text(160, 20, "Tom's \"<fan>\" & more", {}, SvgAnchor::kMiddle);
  const pugi::xml_document doc = Parse(svg.finish());  // the open group is closed by finish()

  const pugi::xml_node root = doc.child("svg");
  ASSERT_TRUE(root);
  EXPECT_STREQ(root.attribute("xmlns").value(), "http://www.w3.org/2000/svg");
  EXPECT_STREQ(root.attribute("viewBox").value(), "0 0 320 120.5");
  EXPECT_STREQ(root.child("style").child_value(), ".band > rect { fill: #abc; }");

  // pugixml returns null nodes for missing elements and empty strings for their attributes, so a
  // missing group fails the comparisons below instead of crashing.
  const pugi::xml_node band = root.child("g");
  EXPECT_STREQ(band.attribute("class").value(), "band");
  EXPECT_STREQ(band.child("title").child_value(), "FV_MAIN <0x100000 & up>");
  const pugi::xml_node block = band.child("rect");
  EXPECT_STREQ(block.attribute("class").value(), "blk same");
  EXPECT_STREQ(block.attribute("data-state").value(), "same");
  EXPECT_STREQ(block.attribute("width").value(), "3.25");
  EXPECT_STREQ(block.child("title").child_value(), "block 0x10");
  EXPECT_FALSE(block.next_sibling("rect").first_child()) << "no title, no children";

  const pugi::xml_node open = band.next_sibling("g");
  EXPECT_STREQ(open.attribute("id").value(), "left-open");
  EXPECT_STREQ(open.child("line").attribute("y1").value(), "0");
  EXPECT_STREQ(open.child("line").attribute("y2").value(), "0");
  // 5.125 is held to two decimals and rounds up to 5.13.
  EXPECT_STREQ(open.child("polyline").attribute("points").value(), "0,1 2.5,3 4,5.13");
  const pugi::xml_node text = open.child("text");
  EXPECT_STREQ(text.child_value(), "Tom's \"<fan>\" & more");
  EXPECT_STREQ(text.attribute("text-anchor").value(), "middle");
  EXPECT_FALSE(root.find_node([](pugi::xml_node n) { return std::string(n.name()) == "script"; }));
}

TEST(SvgWriter, EscapingKeepsValidUtf8AndReplacesWhatXmlCannotHold) {
  // Bad bytes are replaced one by one with U+FFFD (EF BF BD), not once per sequence: the cut E2 80
  // gives two, the surrogate ED A0 80 three. The NUL case passes its length, 9, because a plain
  // literal would end at the NUL.
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"a<b>&\"'", "a&lt;b&gt;&amp;&quot;&apos;"},
      {"tab\tline\n", "tab\tline\n"},
      {std::string("nul\0bell\x07", 9), "nul\xEF\xBF\xBD" "bell\xEF\xBF\xBD"},
      {"25\xC2\xB0" "C \xE2\x80\x93 ok \xF0\x9F\x94\xA5", "25\xC2\xB0" "C \xE2\x80\x93 ok \xF0\x9F\x94\xA5"},
      {"lone \x80", "lone \xEF\xBF\xBD"},
      {"cut \xE2\x80", "cut \xEF\xBF\xBD\xEF\xBF\xBD"},
      {"overlong \xC0\xAF", "overlong \xEF\xBF\xBD\xEF\xBF\xBD"},
      {"surrogate \xED\xA0\x80", "surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"nonchar \xEF\xBF\xBE", "nonchar \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(XmlEscape(c.in), c.out) << c.in;
    SvgWriter svg(1, 1);
    // The same input goes in as text and as title, so both output paths must yield a document that
    // parses.
    svg.text(0, 0, c.in, {.title = c.in});
    Parse(svg.finish());
  }
}

TEST(SvgWriter, NumbersAreShortFixedAndLocaleFree) {
  // At most two decimals, trailing zeros dropped, no exponent: 12.346 gives 12.35, 2.10 gives 2.1
  // and 1048576 stays whole. NaN and infinity become 0, so an attribute still holds a number.
  const struct {
    double in;
    const char* out;
  } cases[] = {
      {0, "0"},         {-0.0, "0"},          {-0.004, "0"},          {1.5, "1.5"},     {-3.25, "-3.25"},
      {12.346, "12.35"}, {1048576, "1048576"}, {1e-9, "0"},             {NAN, "0"},       {INFINITY, "0"},
      {2.10, "2.1"},
  };
  for (const auto& c : cases) EXPECT_EQ(SvgNumber(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace tools_common
