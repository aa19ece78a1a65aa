// Restart: pending capsule, then ClearNV, then every model back to power-on.
#include "board_restart.h"

#include "firmware/flash_layout.h"
#include "firmware/image_facts.h"
#include "flash_service.h"
#include "graphics.h"
#include "pch_gpio.h"
#include "processor.h"
#include "rail_offsets.h"
#include "secure_flash.h"
#include "spi_flash.h"
#include "super_io/super_io.h"
#include "variable_store.h"
#include "voltage_regulator.h"

namespace vboard {

namespace {

// The devices a restart reaches; any of them may be absent from a board.
struct RestartTargets : LinkOwner {
  OptionalLink<SecureFlash> secure{this, "secure"};
  OptionalLink<FlashService> flash{this, "flash"};
  OptionalLink<VariableStoreApi> store{this, "store"};
  OptionalLink<Processor> cpu{this, "cpu"};
  OptionalLink<Graphics> graphics{this, "graphics"};
  OptionalLink<VoltageRegulator> regulator{this, "regulator"};
  OptionalLink<RailOffsets> rails{this, "rails"};
  OptionalLink<PchGpio> pads{this, "pads"};
  OptionalLink<SuperIo> chip{this, "chip"};
  OptionalLink<SpiFlash> rom{this, "rom"};
};

// The BIOS starts from what the flash holds: it finds its volumes by their headers and the
// board by its ROM-id. What is missing says whether this firmware boots.
std::string FirmwareLine(const SpiFlash& rom) {
  std::string missing;
  for (const firmware::FlashRegion& r : firmware::kRegions) {
    if (r.kind != firmware::RegionKind::kVolume && r.kind != firmware::RegionKind::kNvram) continue;
    if (firmware::HasVolumeSignature(rom.data(), rom.size(), std::string(r.name))) continue;
    missing += (missing.empty() ? "" : ", ") + std::string(r.name);
  }
  const bool rom_id = firmware::FindRomId(rom.data(), rom.size()).has_value();
  if (missing.empty() && rom_id) return "firmware: every volume in the flash has its header and the ROM-id is in place";
  std::string line = "firmware: the board does not start from this flash:";
  if (!missing.empty()) line += " no volume header in " + missing + (rom_id ? "" : ";");
  if (!rom_id) line += " no ROM-id";
  return line + " (write a good image back with a programmer: docs/flashtool.md, \"Recovery with a programmer\")";
}

}  // namespace

RestartReport RestartFirmware(Board& board) {
  RestartTargets to;
  board.resolve(to);
  RestartReport report;
  if (to.secure && to.secure->has_pending()) {
    SecureFlash::InstallReport installed = to.secure->install_pending();
    report.capsule_installed = installed.installed;
    report.sectors_written = installed.sectors_written;
    report.sectors_failed = installed.sectors_failed;
    report.lines.push_back(installed.detail);
  } else {
    report.lines.push_back("no capsule was pending");
  }
  if (to.flash && to.flash->take_clear_nv() && to.store) {
    // The profile's presets, as a board freshly built from it holds them.
    Board fresh(board.profile(), board.source(), board.files_dir());
    VariableStoreApi* presets = fresh.find<VariableStoreApi>();
    for (const Variable& v : to.store->list()) to.store->remove(v.name, v.guid);
    if (presets)
      for (const Variable& v : presets->list()) to.store->set(v);
    report.nvram_cleared = true;
    report.lines.push_back("ClearNV: the UEFI variables are back to the profile's presets");
  }
  // The processor and the graphics block come up as they power on; the BIOS then applies
  // the per-core ratios saved in its overclocking variable (processor.h).
  if (to.cpu)
    for (std::string& line : to.cpu->restart()) report.lines.push_back(std::move(line));
  if (to.graphics) to.graphics->power_on();
  // The regulators and the PCH pads start from the board's presets after a power cycle.
  if (to.regulator) to.regulator->power_on();
  if (to.rails) to.rails->power_on();
  if (to.pads) to.pads->power_on();
  if (to.chip) {
    to.chip->power_on_reset();
    report.lines.push_back("Super I/O: back to its power-on registers, watchdog stopped");
  }
  if (to.rom) report.lines.push_back(FirmwareLine(*to.rom));
  return report;
}

}  // namespace vboard
