// The board's restart as its BIOS carries it out for the flash side: the capsule a
// BIOS-flash update left pending is installed (secure_flash.h), and a ClearNV request made
// since the last restart (flash_service.h) resets the UEFI variables to the profile's
// presets. The processor's MSRs and overclocking mailbox, the graphics ratio limit, the
// voltage regulators and the PCH pads come back to their power-on values, and the BIOS applies the per-core ratios saved in
// "VARSTORE_OCMR_SETTINGS_NAME" when their ratio mode field is 2 (processor.h). Last, the
// BIOS looks at the firmware now in the flash: a volume without its header or a missing
// ROM-id means the board does not start from it (a power loss in the middle of an update).
// `boardctl board reboot` runs it on the board in a state directory.
#pragma once

#include <string>
#include <vector>

#include "../board.h"

namespace vboard {

struct RestartReport {
  bool capsule_installed = false;
  uint32_t sectors_written = 0;
  uint32_t sectors_failed = 0;
  bool nvram_cleared = false;
  std::vector<std::string> lines;  // what happened, for people
};

RestartReport RestartFirmware(Board& board);

}  // namespace vboard
