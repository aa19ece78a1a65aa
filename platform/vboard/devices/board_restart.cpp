// Restart: pending capsule, then ClearNV.
#include "board_restart.h"

#include "flash_service.h"
#include "graphics.h"
#include "pch_gpio.h"
#include "processor.h"
#include "rail_offsets.h"
#include "secure_flash.h"
#include "super_io/super_io.h"
#include "variable_store.h"
#include "voltage_regulator.h"

namespace vboard {

RestartReport RestartFirmware(Board& board) {
  RestartReport report;
  if (SecureFlash* secure = SecureFlashOf(board); secure && secure->has_pending()) {
    SecureFlash::InstallReport installed = secure->install_pending();
    report.capsule_installed = installed.installed;
    report.sectors_written = installed.sectors_written;
    report.sectors_failed = installed.sectors_failed;
    report.lines.push_back(installed.detail);
  } else {
    report.lines.push_back("no capsule was pending");
  }
  FlashService* flash = FlashServiceOf(board);
  if (flash && flash->take_clear_nv()) {
    VariableStoreApi* store = VariableStoreOf(board);
    if (store) {
      // The profile's presets, as a board freshly built from it holds them.
      Board fresh(board.profile(), board.source(), board.files_dir());
      VariableStoreApi* presets = VariableStoreOf(fresh);
      for (const Variable& v : store->list()) store->remove(v.name, v.guid);
      if (presets)
        for (const Variable& v : presets->list()) store->set(v);
      report.nvram_cleared = true;
      report.lines.push_back("ClearNV: the UEFI variables are back to the profile's presets");
    }
  }
  // The processor and the graphics block come up as they power on; the BIOS then applies
  // the per-core ratios saved in its overclocking variable (processor.h).
  if (Processor* cpu = ProcessorOf(board))
    for (std::string& line : cpu->restart()) report.lines.push_back(std::move(line));
  if (Graphics* graphics = GraphicsOf(board)) graphics->power_on();
  // The regulators and the PCH pads start from the board's presets after a power cycle.
  if (VoltageRegulator* regulator = VoltageRegulatorOf(board)) regulator->power_on();
  if (RailOffsets* rails = RailOffsetsOf(board)) rails->power_on();
  if (PchGpio* pads = PchGpioOf(board)) pads->power_on();
  if (SuperIo* chip = SuperIoOf(board)) {
    chip->power_on_reset();
    report.lines.push_back("Super I/O: back to its power-on registers, watchdog stopped");
  }
  return report;
}

}  // namespace vboard
