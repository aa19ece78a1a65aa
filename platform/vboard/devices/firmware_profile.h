// The board's firmware description from its profile: the "firmware" object of the
// "spi_flash" section (docs/board-profile.md), as a firmware::FirmwareSpec.
#pragma once

#include "firmware/firmware_image.h"

namespace vboard {

class ProfileNode;

// Throws SettingError naming the key. Whether the result can be laid out is only known to
// firmware::BuildFirmwareImage.
firmware::FirmwareSpec FirmwareSpecFromJson(const ProfileNode& node);

}  // namespace vboard
