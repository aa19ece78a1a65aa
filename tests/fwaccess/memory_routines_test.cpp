// The memory and wide-string routines: matching at odd and last offsets, word and byte
// paths of compare and copy, overlapping copies.
#include "fwaccess/memory_routines.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(WideLength, CountsUnitsBeforeTheFirstZero) {
  EXPECT_EQ(WideLength(u""), 0u);
  EXPECT_EQ(WideLength(u"RSD PTR "), 8u);
}

struct FindCase {
  const char* data;
  uint32_t length;
  const char16_t* needle;
  int32_t expected;
};

TEST(FindWideInBytes, Table) {
  const FindCase cases[] = {
      {"RAMB", 4, u"RAMB", 0},
      {"xRAMBx", 6, u"RAMB", 1},          // odd offset
      {"..xxRAM", 7, u"RAM", 4},          // the last possible offset
      {"..xxRAM", 6, u"RAM", -1},         // the length bounds the search
      {"RAM", 3, u"RAMB", -1},            // needle longer than the data
      {"", 0, u"R", -1},
      {"RAMX", 4, u"RAMB", -1},
      {"_RAMB_RAMB", 10, u"RAMB", 1},     // the first match wins
      {"ABC", 3, u"\u0142", 1},           // only the low byte of each unit counts
  };
  for (const FindCase& c : cases) {
    EXPECT_EQ(FindWideInBytes(c.data, c.length, c.needle), c.expected)
        << "data \"" << std::string(c.data, c.length) << "\"";
  }
}

TEST(CompareBytes, ReportsOnePlusTheFirstDifferingOffset) {
  alignas(4) char a[16] = "DSDTabcdefghijk";
  alignas(4) char b[16] = "DSDXabcdefghijk";
  EXPECT_EQ(CompareBytes(a, b, 4), 4u);
  EXPECT_EQ(CompareBytes(a, b, 16), 4u);  // word path
  EXPECT_EQ(CompareBytes(a + 4, b + 4, 12), 0u);
  b[9] = '!';
  EXPECT_EQ(CompareBytes(a + 4, b + 4, 12), 6u);  // word path, difference inside a word
  EXPECT_EQ(CompareBytes(a + 1, b + 1, 10), 3u);  // byte path (unaligned)
  EXPECT_EQ(CompareBytes(a, a, 1), 0u);
}

TEST(CopyBytes, OverlappingCopyToAHigherAddressKeepsTheSource) {
  // Word path: both addresses and the length are multiples of 4.
  alignas(4) char words[17] = "0123456789ABCDEF";
  CopyBytes(words + 4, words, 8);
  EXPECT_STREQ(words, "012301234567CDEF");
  // Byte path.
  char bytes[11] = "0123456789";
  CopyBytes(bytes + 1, bytes, 6);
  EXPECT_STREQ(bytes, "0012345789");
}

TEST(CopyBytes, CopiesExactlyTheLength) {
  char to[8] = "-------";
  CopyBytes(to + 1, "abc", 3);
  EXPECT_STREQ(to, "-abc---");
}

TEST(FillBytes, FillsExactlyTheLengthAndReturnsTheDestination) {
  char to[8] = "-------";
  EXPECT_EQ(FillBytes(to + 2, 'x', 3), to + 2);
  EXPECT_STREQ(to, "--xxx--");
}

}  // namespace
