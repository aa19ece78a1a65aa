// DebugFormat: conversions, fill and width, line ends, overflow; DebugLog's way out.
#include "fwaccess/debug_format.h"

#include <gtest/gtest.h>

#include <string>

#include "board_setup.h"

namespace {

struct FormatCase {
  const char* format;
  uint32_t a0, a1;
  const char* expected;
};

const FormatCase kCases[] = {
    {"to initialize item %08X\n", 0x600A0, 0, "to initialize item 000600A0\r\n"},
    {"%X", 0x600A0, 0, "600A0"},
    {"%x", 255, 0, "FF"},
    {"%8X|", 0x600A0, 0, "   600A0|"},
    {"%3X", 0x12345, 0, "12345"},  // longer than the width: written in full
    {"%X %u", 0, 0, "0 0"},
    {"%d", uint32_t(-5), 0, "-5"},
    {"%05d", uint32_t(-5), 0, "-00005"},  // the sign is not counted in the width
    {"%d", 0x80000000, 0, "-2147483648"},
    {"%u", 0xFFFFFFFF, 0, "4294967295"},
    {"%12u|", 7, 0, "           7|"},
    {"%10X|", 0xAB, 0, "X|"},  // width digits are 1 to 9: "0" ends the width and is dropped
    {"%c%c", 'O', 'K', "OK"},
    {"%c", 0x141, 0, "A"},  // low byte only
    {"100%%", 0, 0, "100%"},
    {"%q%X", 0xAB, 0, "AB"},  // unknown conversion: dropped, takes no argument
    {"abc%", 1, 0, "abc"},     // a lone "%" at the end ends the output
    {"abc%08", 1, 0, "abc"},
    {"a\r\nb\n", 0, 0, "a\r\nb\r\n"},  // CR-LF in the format stays CR-LF
    {"a\rb", 0, 0, "ab"},
    {"", 0, 0, ""},
};

class DebugFormatCases : public testing::TestWithParam<FormatCase> {};

TEST_P(DebugFormatCases, FormatsAsExpected) {
  const FormatCase& c = GetParam();
  EXPECT_STREQ(DebugFormat(c.format, c.a0, c.a1), c.expected) << "format: " << c.format;
}

INSTANTIATE_TEST_SUITE_P(Table, DebugFormatCases, testing::ValuesIn(kCases));

TEST(DebugFormat, TextArgumentIsWrittenUnchangedWithoutFill) {
  EXPECT_STREQ(DebugFormat("[%s]%08X", "C_TURBO_PROFILE::SetItem", 0x1A),
               "[C_TURBO_PROFILE::SetItem]0000001A");
  EXPECT_STREQ(DebugFormat("%8s|", "ab"), "ab|");
}

TEST(DebugFormat, OutputStopsAt127Characters) {
  std::string long_format(200, 'a');
  std::string out = DebugFormat(long_format.c_str());
  EXPECT_EQ(out, std::string(127, 'a'));
  // A conversion that runs past the end is cut as well, and the next call starts afresh.
  std::string near_end(120, 'b');
  near_end += "%08X%08X";
  std::string cut(120, 'b');
  cut += "1111111";
  EXPECT_EQ(std::string(DebugFormat(near_end.c_str(), 0x11111111, 0x22222222)), cut);
  EXPECT_STREQ(DebugFormat("%X", 1), "1");
}

// "%c" writes the argument's low byte whatever it is: a 0 ends the text there, and the
// output goes on behind it.
TEST(DebugFormat, CharacterZeroIsWrittenAsOneCharacter) {
  const char* out = DebugFormat("a%cb", 0x100);
  EXPECT_STREQ(out, "a");
  EXPECT_EQ(std::string(out, 4), std::string("a\0b\0", 4));
}

TEST(DebugFormat, NullFormatGivesNullAndKeepsTheBuffer) {
  const char* previous = DebugFormat("kept %u", 7);
  EXPECT_STREQ(DebugFormat(nullptr), "Null");
  EXPECT_STREQ(previous, "kept 7");
}

TEST(DebugLog, HandsTheFormattedLineToOutputDebugString) {
  vboard::Board& board = testsupport::OpenFreshBoard();
  DebugLog("register item %08X\n", 0x000600A0u);
  ASSERT_EQ(board.debug_lines().size(), 1u);
  EXPECT_EQ(board.debug_lines()[0], "register item 000600A0\r\n");
}

}  // namespace
