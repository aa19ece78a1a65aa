// boardctl's pure parts, in-process: naming items, decoding ranges, script lines, numbers.
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "errors.h"
#include "item_lookup.h"
#include "item_range.h"
#include "item_units.h"
#include "items/framework/item_types.h"
#include "number_text.h"
#include "script_line.h"

namespace boardctl {
namespace {

// The host's mirror must lie over the plug-in's records field for field.
static_assert(sizeof(ItemInfo) == sizeof(ITEM_INFO));
// Equal sizes would not reveal two fields of one width that had traded places, so some offsets are
// compared too. A mismatch stops the build.
static_assert(offsetof(ItemInfo, name) == offsetof(ITEM_INFO, name));
static_assert(offsetof(ItemInfo, option_texts) == offsetof(ITEM_INFO, option_texts));
static_assert(offsetof(ItemInfo, high_limit) == offsetof(ITEM_INFO, high_limit));
static_assert(sizeof(ItemStatus) == sizeof(ITEM_STATUS));
static_assert(offsetof(ItemStatus, value) == offsetof(ITEM_STATUS, value));
static_assert(offsetof(ItemStatus, buffer_size) == offsetof(ITEM_STATUS, buffer_size));
static_assert(offsetof(ItemStatus, buffer) == offsetof(ITEM_STATUS, buffer));

ItemInfo Named(uint32_t id, const char* name) {
  ItemInfo info;
  info.id = id;
  info.name = name;
  return info;
}

TEST(ParseItemId, AcceptsThePrefixedAndTheLoggedForm) {
  struct Case {
    const char* text;
    std::optional<uint32_t> id;
  };
  // After 0x a short number will do if it fits 32 bits; without the prefix all eight digits are
  // needed, so "60001" is no id while "00060001" is.
  const Case cases[] = {
      {"0x00060001", 0x00060001}, {"00060001", 0x00060001}, {"0X000600a0", 0x000600A0},
      {"0x1", 0x1},               {"000600A0", 0x000600A0}, {"0x100000000", std::nullopt},
      {"60001", std::nullopt},    {"0x", std::nullopt},     {"0006000G", std::nullopt},
      {"Item flag", std::nullopt}, {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseItemId(c.text), c.id) << c.text;
}

TEST(ResolveItem, FindsByIdOrExactNameAndRefusesSharedNames) {
  // The expected results are indexes into this vector. Item 0 has no name, items 2 and 3 share
  // one, and item 4's name also reads as an id.
  const std::vector<ItemInfo> items = {
      Named(0x000600A0, nullptr),        Named(0x00060001, "Item flag"),
      Named(0x0302001B, "DRAM Voltage"), Named(0x06020064, "DRAM Voltage"),
      Named(0x00070005, "DEADBEEF"),
  };
  EXPECT_EQ(ResolveItem(items, "0x00060001"), 1u);
  EXPECT_EQ(ResolveItem(items, "00060001"), 1u);
  EXPECT_EQ(ResolveItem(items, "000600A0"), 0u);
  EXPECT_EQ(ResolveItem(items, "Item flag"), 1u);
  EXPECT_EQ(ResolveItem(items, "0x0302001B"), 2u);
  // An id form that no id matches is still a name.
  EXPECT_EQ(ResolveItem(items, "DEADBEEF"), 4u);

  // Neither another case nor a trailing space matches a name, and the empty text must not land on
  // item 0, whose name is null.
  for (const char* unknown : {"item flag", "Item flag ", "0x00060002", ""}) {
    EXPECT_THROW(ResolveItem(items, unknown), UsageError) << unknown;
  }
  // Caught by hand because the text matters: it must give the ids of both items, so that the user
  // can pick one.
  try {
    ResolveItem(items, "DRAM Voltage");
    FAIL() << "a shared name must be refused";
  } catch (const UsageError& e) {
    const std::string message = e.what();
    EXPECT_NE(message.find("0x0302001B"), std::string::npos) << message;
    EXPECT_NE(message.find("0x06020064"), std::string::npos) << message;
  }
}

TEST(Range, DecodesExponentMantissaAndStep) {
  struct Case {
    uint32_t minimum, step, count;
    const char* first;
    const char* last;
  };
  // The top byte of minimum is a signed power of ten, the low 24 bits a signed mantissa, and step
  // counts in the mantissa's units. 0xFE0186A0 has exponent -2 and mantissa 100000, so 1000.00;
  // its last value is 100000 + 160 * 500 = 180000, or 1800.00.
  const Case cases[] = {
      {0xFE0186A0, 500, 161, "1000.00", "1800.00"},  // DRAM Voltage
      {0xFF009C40, 10, 49801, "4000.0", "53800.0"},   // BCLK Frequency
      {0x02000001, 1, 60, "100", "6000"},            // CPU Graphics Frequency
      {0x00FFFC19, 1, 1999, "-999", "999"},          // negative mantissa
      {0x00800000, 1, 1, "-8388608", "-8388608"},    // most negative mantissa
      {0xFD000005, 1, 2, "0.005", "0.006"},          // fewer digits than decimals
      {0x00000000, 1, 2, "0", "1"},
  };
  for (const Case& c : cases) {
    const DecodedRange r = DecodeRange(c.minimum, c.step, c.count);
    EXPECT_EQ(FormatRangeValue(r, 0), c.first) << std::hex << c.minimum;
    EXPECT_EQ(FormatRangeValue(r, c.count - 1), c.last) << std::hex << c.minimum;
  }
  // Zeros that pad a short value go behind the sign, and a positive exponent appends none to zero.
  EXPECT_EQ(FormatScaled(-5, -2), "-0.05");
  EXPECT_EQ(FormatScaled(0, 3), "0");
}

TEST(RefuseValue, ChecksStepCountsAndOfferedOptions) {
  const char* const texts[] = {"Auto", "Manual", nullptr, "Profile"};
  ItemInfo options = Named(0x09080001, "XQ Overclocking");
  options.count = 4;
  options.option_texts = texts;
  ItemInfo ranged = Named(0x0302001B, "DRAM Voltage");
  ranged.minimum = 0xFE0186A0;
  ranged.step = 500;
  ranged.count = 161;
  const ItemInfo unranged = Named(0x00060001, "Item flag");

  // An empty result means accepted; otherwise it holds the reason. Index 2 lies within count but
  // has a null text, so it is refused, while 3 behind that gap still passes.
  EXPECT_FALSE(RefuseValue(options, 0));
  EXPECT_FALSE(RefuseValue(options, 3));
  EXPECT_TRUE(RefuseValue(options, 2));  // not offered
  EXPECT_TRUE(RefuseValue(options, 4));
  EXPECT_FALSE(RefuseValue(ranged, 160));
  const std::optional<std::string> why = RefuseValue(ranged, 161);
  ASSERT_TRUE(why);
  EXPECT_NE(why->find("1.000 V to 1.800 V in steps of 0.005 V"), std::string::npos) << *why;
  EXPECT_NE(why->find("not 161"), std::string::npos) << *why;
  EXPECT_TRUE(RefuseValue(ranged, 0xFFFFFFFF));
  // With neither range nor options there is nothing to check against, so even the largest value
  // passes.
  EXPECT_FALSE(RefuseValue(unranged, 0xFFFFFFFF));
}

// Values typed in the item's unit, back to step counts: the regulator's offset range with a
// negative mantissa, DRAM's exponent -2, BCLK in 10 kHz, a ratio; off the grid or outside.
TEST(ParseItemValue, TurnsUnitsIntoStepCounts) {
  ItemInfo offset = Named(0x03020027, "Actual VRM Core Voltage");
  // Exponent -2 and mantissa -63500 make -635.00 mV. The mask keeps the negative mantissa's upper
  // bits out of the exponent byte.
  offset.minimum = (0xFEu << 24) | (uint32_t(-63500) & 0x00FFFFFF);
  offset.step = 500;
  offset.count = 255;
  ItemInfo dram = Named(0x0302001B, "DRAM Voltage");
  dram.minimum = 0xFE0186A0;
  dram.step = 500;
  dram.count = 161;
  ItemInfo bclk = Named(0x03010011, "BCLK Frequency");
  bclk.minimum = 0xFF009C40;
  bclk.step = 10;
  bclk.count = 49801;
  ItemInfo ratio = Named(0x03060013, "Performance Core Ratio");
  ratio.minimum = 36;
  ratio.step = 1;
  ratio.count = 45;
  struct Case {
    const ItemInfo* item;
    const char* text;
    std::optional<uint32_t> step;
  };
  // A value with a unit becomes (value - minimum) / step and must come out whole and below count:
  // -50 mV is (-5000 + 63500) / 500 = 117, but -52 mV would be 116.6. A bare "117" is already a
  // step count. Units match in any case, and a ratio's x may stand on either side.
  const Case cases[] = {
      {&offset, "-50mV", 117},   {&offset, "-0.05V", 117},  {&offset, "0mV", 127},     {&offset, "+635mV", 254},
      {&offset, "-635mV", 0},    {&offset, "-640mV", {}},   {&offset, "-52mV", {}},    {&offset, "117", 117},
      {&dram, "1.2V", 40},       {&dram, "1200mv", 40},     {&dram, "1.8V", 160},      {&dram, "1.805V", {}},
      {&dram, "0.999V", {}},     {&dram, "1.2.0V", {}},     {&dram, "V", {}},          {&bclk, "100MHz", 6000},
      {&bclk, "100.01MHz", 6001}, {&bclk, "40mhz", 0},      {&bclk, "100.001MHz", {}}, {&ratio, "x50", 14},
      {&ratio, "50X", 14},       {&ratio, "x36", 0},        {&ratio, "x35", {}},       {&ratio, "x50.5", {}},
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_EQ(ParseItemValue(*c.item, c.text, &why), c.step) << c.item->name << " " << c.text << ": " << why;
    // A refusal must also tell the user what the item would accept.
    if (!c.step) { EXPECT_NE(why.find("it takes "), std::string::npos) << why; }
  }
}

TEST(SplitScriptLine, SplitsLikeShellWords) {
  using Words = std::vector<std::string>;
  struct Case {
    const char* line;
    Words words;
  };
  // Quoted and plain pieces that touch form one word, and '' is an empty word rather than none.
  // The carriage return of a CRLF script is dropped. A # that opens the line makes it a comment;
  // one that opens a later word is kept.
  const Case cases[] = {
      {"get \"Item flag\"", {"get", "Item flag"}},
      {"  set 'Item flag' 1 --save\r", {"set", "Item flag", "1", "--save"}},
      {"get Item\\ flag", {"get", "Item flag"}},
      {"set \"say \\\"hi\\\"\" 1", {"set", "say \"hi\"", "1"}},
      {"get a\"b c\"d", {"get", "ab cd"}},
      {"get ''", {"get", ""}},
      {"# a comment", {}},
      {"   ", {}},
      {"get #not-a-comment", {"get", "#not-a-comment"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitScriptLine(c.line), c.words) << c.line;
  // An open quote or a backslash with nothing after it is an error, not a word cut short.
  EXPECT_THROW(SplitScriptLine("get \"Item flag"), UsageError);
  EXPECT_THROW(SplitScriptLine("get x\\"), UsageError);
}

TEST(ParseNumber32, TakesDecimalHexAndNegatives) {
  struct Case {
    const char* text;
    std::optional<uint32_t> value;
  };
  // Negative decimals become their 32-bit two's complement, so -1 gives 0xFFFFFFFF, and the
  // accepted span runs from -2147483648 to 4294967295. Hex takes no sign, and "+1" is refused here
  // although ParseItemValue takes "+635mV".
  const Case cases[] = {
      {"64", 64},          {"0x40", 0x40},         {"0XFFFFFFFF", 0xFFFFFFFF}, {"4294967295", 0xFFFFFFFF},
      {"-1", 0xFFFFFFFF}, {"-2147483648", 0x80000000u}, {"4294967296", std::nullopt},
      {"-2147483649", std::nullopt}, {"-0x1", std::nullopt}, {"1.5", std::nullopt},
      {"", std::nullopt}, {"0x", std::nullopt}, {"+1", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseNumber32(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace boardctl
