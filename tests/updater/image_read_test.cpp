// Reading the installed BIOS part of the flash into the caller's buffer.
#include <gtest/gtest.h>

#include <algorithm>

#include "updater_fixtures.h"

namespace updater_test {
namespace {

// The buffer is twice the flash size and filled with 0x5A, so bytes the call leaves alone can be
// told from copied ones. length goes in as the capacity, 32 MiB, and comes back as the flash size,
// 16 MiB. Offsets in the buffer equal offsets in the flash: the copy begins at 0x500000 in both,
// not at the start of the buffer.
TEST(ImageRead, CopiesEverythingAboveTheMeRegionAndNothingBelow) {
  UpdaterHarness flup;
  std::vector<uint8_t> buffer(0x02000000, 0x5A);
  uint32_t length = 0x02000000;
  ASSERT_EQ(flup.get_image(buffer.data(), &length), STATUS_SUCCESS);
  EXPECT_EQ(length, 0x01000000u);
  EXPECT_EQ(flup.message(), "Image read successfully completed.");
  const auto flash = flup.flash();
  EXPECT_TRUE(std::all_of(buffer.begin(), buffer.begin() + 0x500000, [](uint8_t b) { return b == 0x5A; }));
  EXPECT_TRUE(std::equal(buffer.begin() + 0x500000, buffer.begin() + 0x1000000, flash.begin() + 0x500000));
  EXPECT_TRUE(std::all_of(buffer.begin() + 0x1000000, buffer.end(), [](uint8_t b) { return b == 0x5A; }));
  EXPECT_TRUE(flup.smis().empty()) << "a plain read of the window";
}

// length is one byte short of 16 MiB while the vector really has the full size, so the refusal can
// only come from the length passed in. Neither length nor the buffer may change.
TEST(ImageRead, BufferShorterThanTheFlashIsRefused) {
  UpdaterHarness flup;
  std::vector<uint8_t> buffer(0x01000000, 0x5A);
  uint32_t length = 0x00FFFFFF;
  EXPECT_EQ(flup.get_image(buffer.data(), &length), STATUS_BUFFER_TOO_SMALL);
  EXPECT_EQ(length, 0x00FFFFFFu);
  EXPECT_EQ(flup.message(), "Incorrect bios size in DMI.");
  EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](uint8_t b) { return b == 0x5A; }));
}

// change edits a default FirmwareSpec before the image is built from it, so each case differs from
// the default firmware only in what it names.
struct ReadCase {
  const char* name;
  void (*change)(FirmwareSpec&);
  uint32_t status;
};

class ImageReadIdentity : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ImageReadIdentity, OnlyThePlatformCodeIsCompared) {
  UpdaterHarness flup;
  FirmwareSpec spec;
  GetParam().change(spec);
  Install(flup, Image(spec));
  std::vector<uint8_t> buffer(0x01000000, 0x5A);
  uint32_t length = 0x01000000;
  EXPECT_EQ(flup.get_image(buffer.data(), &length), GetParam().status);
  // Both failing statuses share one message and leave the buffer untouched, so only the status
  // tells a different platform from a missing ROM id.
  if (GetParam().status != STATUS_SUCCESS) {
    EXPECT_EQ(flup.message(), "Incorrect bios size in DMI.");
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](uint8_t b) { return b == 0x5A; }));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ImageReadIdentity,
    ::testing::Values(
        ReadCase{"other_model_same_platform",
                 [](FirmwareSpec& s) {
                   // Model and byte11 both differ while the platform stays, and the read must
                   // still succeed.
                   s.rom_ids[0].model = "QV-OTHER";
                   s.rom_ids[0].byte11 = 7;
                 },
                 STATUS_SUCCESS},
        ReadCase{"other_platform", [](FirmwareSpec& s) { s.rom_ids[0].platform = "R7315"; },
                 STATUS_PLATFORM_MISMATCH},
        ReadCase{"no_rom_id", [](FirmwareSpec& s) { s.rom_ids.clear(); }, STATUS_NOT_FOUND}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace updater_test
