// Failures on the way in: the flash window that cannot be mapped at each place the library
// maps it, and where the ROM-id search does and does not look.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "updater_fixtures.h"

namespace updater_test {
namespace {

enum class Call { kCheck, kPartialCheck, kImageRead, kMeVersion };

struct MappingCase {
  const char* name;
  Call call;
  uint64_t nth;  // which mapping of the window fails
  uint32_t status;
  const char* message;  // "" for a failure that leaves the message as it was
};

class WindowMapping : public ::testing::TestWithParam<MappingCase> {};

TEST_P(WindowMapping, FailureGivesTheStatusOfThatStep) {
  UpdaterHarness flup;
  flup.board().faults().add(vboard::Faults::parse(
      {{"op", "MapPhysToLin"}, {"address", "0xFF000000"}, {"nth", GetParam().nth}}));
  auto capsule = CapsuleOf(Image());
  flup.set_caller_id(kDirectFlashCaller);
  std::vector<uint8_t> buffer(0x01000000);
  uint32_t length = 0x01000000, result = 0xAA;
  uint32_t status = 0;
  switch (GetParam().call) {
    case Call::kCheck: status = flup.check(capsule); break;
    case Call::kPartialCheck: status = flup.check(capsule, FLAG_PARTIAL_UPDATE); break;
    case Call::kImageRead: status = flup.get_image(buffer.data(), &length); break;
    case Call::kMeVersion:
      status = flup.pre_check(1, &result);
      EXPECT_EQ(result, 0u);
      break;
  }
  EXPECT_EQ(status, GetParam().status);
  EXPECT_EQ(flup.message(), GetParam().message);
  EXPECT_EQ(length, 0x01000000u);
  EXPECT_TRUE(Flash(flup).operations().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Steps, WindowMapping,
    ::testing::Values(
        MappingCase{"rom_id_read", Call::kCheck, 1, STATUS_NOT_FOUND, ""},
        // The ROM-id read maps the window first, the intact check second.
        MappingCase{"intact_check", Call::kPartialCheck, 2, STATUS_FLASH_NOT_INTACT, ""},
        MappingCase{"image_read_rom_id", Call::kImageRead, 1, STATUS_NOT_FOUND, "Incorrect bios size in DMI."},
        MappingCase{"image_read_channel", Call::kImageRead, 2, STATUS_DRIVER_ERROR, "Driver shell error."},
        MappingCase{"me_version_channel", Call::kMeVersion, 1, STATUS_DRIVER_ERROR, "Driver shell error."}),
    [](const auto& info) { return std::string(info.param.name); });

// The ROM-id GUID counts at 8-byte aligned offsets above 0; "$BOOTEFI$" is looked for up to
// 10 bytes before the end of the flash, and a ROM-id cut off there reads as zeros.
struct PlacementCase {
  const char* name;
  uint32_t guid_at;
  uint32_t boot_efi_at;
  uint32_t status;
};

class RomIdPlacement : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(RomIdPlacement, DecidesWhetherItIsFound) {
  UpdaterHarness flup;
  const auto with_rom_id = Image();
  const int64_t rom_id = FindTag(with_rom_id, "$BOO", 0xF00000, 0x1000000);
  ASSERT_GE(rom_id, 0);
  FirmwareSpec anonymous;
  anonymous.rom_ids.clear();
  auto installed = Image(anonymous);
  static constexpr uint8_t kGuid[16] = {0x19, 0x4F, 0xC1, 0x4C, 0x26, 0xC6, 0xB6, 0x4A,
                                        0x9D, 0xEA, 0xCA, 0x6C, 0x01, 0xFD, 0x10, 0xCD};
  std::memcpy(installed.data() + GetParam().guid_at, kGuid, sizeof kGuid);
  const uint32_t n = std::min<uint32_t>(157, 0x1000000 - GetParam().boot_efi_at);
  std::memcpy(installed.data() + GetParam().boot_efi_at, with_rom_id.data() + rom_id, n);
  Install(flup, installed);
  auto capsule = CapsuleOf(Image());
  flup.set_caller_id(kDirectFlashCaller);
  EXPECT_EQ(flup.check(capsule), GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(
    Places, RomIdPlacement,
    ::testing::Values(PlacementCase{"guid_at_8", 8, 0x100, STATUS_SUCCESS},
                      PlacementCase{"guid_at_0_does_not_count", 0, 0x100, STATUS_NOT_FOUND},
                      // Found, but its fields past the end read as zeros: another platform.
                      PlacementCase{"boot_efi_10_bytes_before_the_end", 0xFFFF00, 0xFFFFF6,
                                    STATUS_PLATFORM_MISMATCH},
                      PlacementCase{"boot_efi_9_bytes_before_the_end", 0xFFFF00, 0xFFFFF7, STATUS_NOT_FOUND}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace updater_test
