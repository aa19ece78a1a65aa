// The register codes of the external regulators, both ways, at their edges.
#include <gtest/gtest.h>

#include "items/cpu/voltage_codes.h"

namespace {

TEST(VoltageCodes, OffsetRegister) {
  // The code is a two's complement step count and the value is that count plus 127: 0xF6 is -10,
  // so 117. 0x80 is the exception and reads like 0x00.
  const std::pair<uint8_t, uint32_t> cases[] = {
      {0x00, 127}, {0x01, 128}, {0x7F, 254}, {0x80, 127}, {0x81, 0}, {0xF6, 117}, {0xFF, 126},
  };
  for (auto [code, value] : cases) EXPECT_EQ(OffsetValueFromCode(code), value) << int(code);
  // The round trip starts from values because two codes share 127, so 0x80 could not come back as
  // itself.
  for (uint32_t value : {0u, 117u, 126u, 127u, 128u, 254u})
    EXPECT_EQ(OffsetValueFromCode(OffsetCodeFromValue(value)), value) << value;
  EXPECT_EQ(OffsetCodeFromValue(117), 0xF6);
}

TEST(VoltageCodes, VidRegisterIsLimitedTo255) {
  EXPECT_EQ(VidValueFromCode(0, 0x47), 0u);
  EXPECT_EQ(VidCodeFromValue(0, 0), 0x47);
  // The value is the code's distance from 0x47 (71): 100 + 71 = 171 = 0xAB. 184 reaches 255
  // exactly, and larger values stay there.
  EXPECT_EQ(VidCodeFromValue(0, 100), 0xAB);
  EXPECT_EQ(VidCodeFromValue(0, 184), 0xFF);
  EXPECT_EQ(VidCodeFromValue(0, 185), 0xFF);
  EXPECT_EQ(VidCodeFromValue(0, 220), 0xFF);
}

TEST(VoltageCodes, RailOffsetIsSignAndMagnitude) {
  const std::pair<uint8_t, uint32_t> reads[] = {{0x00, 40}, {0x80, 40}, {0x85, 35}, {0x05, 45}, {0xA8, 0}};
  for (auto [code, value] : reads) EXPECT_EQ(RailValueFromCode(40, code), value) << int(code);
  EXPECT_EQ(RailCodeFromValue(40, 45), 5u);
  EXPECT_EQ(RailCodeFromValue(40, 30), 0x8Au);
  EXPECT_EQ(RailCodeFromValue(40, 40), 0u);
  EXPECT_EQ(RailCodeFromValue(40, 40 + 0x100), 0x100u) << "too far: not a register value";
  // Bit 7 is the sign: 0x80 steps either way have no code, 0x7F still have one.
  EXPECT_EQ(RailCodeFromValue(40, 40 + 0x7F), 0x7Fu);
  EXPECT_EQ(RailCodeFromValue(200, 200 - 0x7F), 0xFFu);
  for (uint32_t value : {40u + 0x80, 200u, 0xFFFFFFFFu}) EXPECT_EQ(RailCodeFromValue(40, value), kNoRailCode) << value;
  // A magnitude of 0x80 would fall on the sign bit and read back as no offset.
  EXPECT_EQ(RailCodeFromValue(200, 200 - 0x80), kNoRailCode);
}

}  // namespace
