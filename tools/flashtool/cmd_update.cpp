// flashtool update CAPSULE [--flags F] [--backup FILE] [--yes]: the calling order of the
// update library, with a progress bar.
//
//   1. the caller id is written (when the library is loaded);
//   2. with --backup, FLUP_get_bios_image saves the installed image first;
//   3. FLUP_check_bios_image loads the capsule into the BIOS and counts the blocks;
//   4. on a terminal, the tool shows what it will write and asks (unless --yes);
//   5. FLUP_update_bios_firmware with the same buffer, call-back and flags.
// For a caller id whose update the BIOS takes over, the library writes nothing: the BIOS
// keeps the capsule and installs it at the board's next restart (boardctl board reboot).
#include <cstdio>
#include <iostream>
#include <sstream>

#include "capsule_input.h"
#include "command.h"
#include "errors.h"
#include "flup_codes.h"
#include "output_file.h"
#include "platform/vboard/board.h"
#include "platform/vboard/devices/secure_flash.h"
#include "platform/vboard/firmware/flash_layout.h"
#include "progress_bar.h"
#include "session.h"

namespace flashtool {

namespace {

namespace fw = vboard::firmware;

struct UpdateOptions {
  std::string capsule;
  std::string flags;
  std::string backup;
  bool yes = false;
};

// The installed image as the library reads it, 0xFF below the BIOS part.
uint32_t ReadInstalled(AgentLibrary& l, std::vector<uint8_t>& image) {
  image.assign(fw::kFlashSize, 0xFF);
  uint32_t length = fw::kFlashSize;
  return l.get_bios_image(image.data(), &length);
}

std::string Size(uint32_t bytes) {
  char text[32];
  if (bytes >= 0x100000) std::snprintf(text, sizeof text, "%.2f MiB", bytes / double(0x100000));
  else std::snprintf(text, sizeof text, "%u KiB", bytes / 1024);
  return text;
}

// What the update will do, for the person at the terminal.
std::string Plan(Session& s, const UpdateOptions& o, const std::vector<uint8_t>& capsule, uint32_t flags,
                 uint32_t blocks) {
  AgentLibrary& l = s.library();
  std::ostringstream plan;
  plan << "About to update the BIOS from " << o.capsule << "\n"
       << "  caller id " << Hex32(s.caller_id()) << ", flags " << FlagsText(EffectiveFlags(s.caller_id(), flags))
       << "\n";
  if (!LibraryWritesFlash(s.caller_id(), flags)) {
    // Caller class 0x0300 asks the BIOS for operation 4, which keeps no capsule.
    plan << ((s.caller_id() & 0xFFFF) == 0x0300
                 ? "  the library writes nothing and the BIOS only verifies the capsule: nothing is installed\n"
                 : "  the BIOS takes the capsule over and writes the flash itself at the next restart\n");
    return plan.str();
  }
  plan << "  the library will account for " << blocks << " blocks of 4 KiB, writing only those that differ\n";
  std::vector<uint8_t> installed;
  uint32_t status = ReadInstalled(l, installed);
  if (status != 0) {
    plan << "  (the installed image could not be read to compare: " << StatusName(status) << ")\n";
    return plan.str();
  }
  uint32_t rom = capsule[28] | capsule[29] << 8;
  std::string changed;
  for (const fw::FlashRegion& r : fw::kRegions) {
    if (r.name == "ME") continue;
    if (!std::equal(installed.begin() + r.offset, installed.begin() + r.offset + r.size,
                    capsule.begin() + rom + r.offset))
      changed += "    " + std::string(r.name) + " (" + Size(r.size) + " at " + Hex32(r.offset) + ")\n";
  }
  plan << (changed.empty() ? "  no region differs from the installed image\n"
                           : "  regions that differ from the installed image:\n" + changed);
  plan << "  kept from the installed firmware: the ME region, the BSA_ block and the records but SICF\n";
  return plan.str();
}

bool Confirm(Session& s) {
  s.err() << "Write the flash? [y/N] " << std::flush;
  std::string answer;
  if (!std::getline(s.console().in, answer)) return false;
  return answer == "y" || answer == "Y" || answer == "yes";
}

int RunUpdate(Session& s, const UpdateOptions& o) {
  std::vector<uint8_t> capsule = ReadCapsuleFile(o.capsule);
  uint32_t flags = ParseFlags(o.flags);
  if (!o.backup.empty()) CheckOutput(o.backup, s.options().force);
  AgentLibrary& l = s.library();
  Json j;
  j["capsule"] = o.capsule;
  j["flags"] = flags;
  j["flags_text"] = FlagsText(flags);

  if (!o.backup.empty()) {
    std::vector<uint8_t> installed;
    uint32_t status = ReadInstalled(l, installed);
    if (status != 0) {
      j["stage"] = "backup";
      return s.Outcome("update", status, j, "");
    }
    WriteOutput(o.backup, installed, s.options().force);
    j["backup"] = o.backup;
  }

  uint32_t status = l.check_bios_image(capsule.data(), ProgressBar::CallbackValue(), flags);
  uint32_t blocks = l.block_count();
  j["checked_block_count"] = blocks;
  if (status != 0) {
    j["stage"] = "check";
    return s.Outcome("update", status, j, "");
  }

  if (s.console().interactive && !o.yes) {
    s.err() << Plan(s, o, capsule, flags, blocks);
    if (!Confirm(s)) {
      s.err() << "update cancelled; nothing was written\n";
      j["stage"] = "cancelled";
      if (s.json()) s.EmitError("update", "cancelled at the prompt; nothing was written");
      return kExitFailureStatus;
    }
  }

  bool library_writes = LibraryWritesFlash(s.caller_id(), flags);
  ProgressBar bar(s.err(), blocks, l.block_count_address(), s.console().err_terminal && library_writes);
  bar.activate();
  status = l.update_bios_firmware(capsule.data(), ProgressBar::CallbackValue(), flags);
  bar.finish();

  vboard::SecureFlash* secure = vboard::SecureFlashOf(s.board());
  bool pending = secure && secure->has_pending();
  j["stage"] = "update";
  j["written_by"] = library_writes ? "library" : "bios";
  j["pending"] = pending;
  j["callbacks"] = bar.calls();
  std::ostringstream text;
  if (!o.backup.empty()) text << "saved the installed image to " << o.backup << '\n';
  if (library_writes) {
    text << "update done: " << blocks << " blocks accounted; \"" << l.message() << "\"\n";
  } else if (pending) {
    text << "the BIOS accepted the capsule and keeps it: it is installed at the board's next restart "
            "(boardctl board reboot); the library wrote nothing\n";
  } else {
    text << "the library wrote nothing and the BIOS keeps no capsule: nothing will be installed\n";
  }
  return s.Outcome("update", status, j, text.str());
}

}  // namespace

void AddUpdateCommand(CLI::App& parent, Selection& selection) {
  auto o = std::make_shared<UpdateOptions>();
  CLI::App* sub = parent.add_subcommand("update", "Check the capsule, then FLUP_update_bios_firmware with a progress bar");
  sub->add_option("CAPSULE", o->capsule, "Capsule file")->required();
  AddFlagsOption(sub, o->flags);
  sub->add_option("--backup", o->backup, "Save the installed image to FILE first (as `read` does)")->type_name("FILE");
  sub->add_flag("--yes,-y", o->yes, "Do not ask before writing (flashtool asks only on a terminal)");
  Choose(sub, selection, "update", [o](Session& s) { return RunUpdate(s, *o); });
}

}  // namespace flashtool
