// flashtool update CAPSULE [--flags F] [--backup FILE] [--yes] [--no-verify] [--svg FILE]:
// the calling order of the update library, with a progress bar, a verify and a report (and
// with --svg a picture of what it did to the flash).
//
//   1. without a terminal to ask on, the update is refused unless --yes;
//   2. the capsule's firmware identity is compared with the installed one (identity_check.h);
//   3. the caller id is written (when the library is loaded);
//   4. with --backup, FLUP_get_bios_image saves the installed image first;
//   5. FLUP_check_bios_image loads the capsule into the BIOS and counts the blocks (it
//      schedules nothing, not even with clear-nvram, so an answer of no leaves nothing);
//   6. on a terminal, the tool shows what it will write and asks (unless --yes);
//   7. FLUP_update_bios_firmware with the same buffer, call-back and flags;
//   8. the image is read back through FLUP_get_bios_image and compared with the capsule's
//      over every range the update was meant to write (unless --no-verify), also after an
//      update that stopped at a block that did not read back;
//   9. the report: a failed verify first, what was erased and programmed (from the progress
//      records), the verify, what the next restart will still do; in JSON the plan beside
//      what was done.
// For a caller id whose update the BIOS takes over, the library writes nothing: the BIOS
// keeps the capsule and installs it at the board's next restart (boardctl board reboot).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <sstream>

#include "board_link.h"
#include "capsule_input.h"
#include "command.h"
#include "errors.h"
#include "flash_plan.h"
#include "flup_codes.h"
#include "identity_check.h"
#include "image_verify.h"
#include "output_file.h"
#include "plan_report.h"
#include "firmware/flash_layout.h"
#include "progress_bar.h"
#include "session.h"
#include "update_rules.h"

namespace flashtool {

namespace {

namespace fw = firmware;

struct UpdateOptions {
  std::string capsule;
  std::string flags;
  std::string backup;
  bool yes = false;
  bool no_verify = false;
  std::string svg;
};

// What the update will do, for the person at the terminal.
std::string Plan(Session& s, const UpdateOptions& o, uint32_t flags, const FlashPlan& plan, const PlanContext& c) {
  std::ostringstream text;
  text << "About to update the BIOS from " << o.capsule << "\n"
       << "  caller id " << Hex32(s.caller_id()) << ", flags " << FlagsText(EffectiveFlags(s.caller_id(), flags))
       << "\n";
  if (c.library_writes)
    text << "  the library's counting pass goes through " << c.counted_blocks
         << " blocks of 4 KiB; it erases and programs only those that differ\n";
  text << PlanText(plan, c);
  return text.str();
}

bool Confirm(Session& s) {
  s.err() << "Write the flash? [y/N] " << std::flush;
  std::string answer;
  if (!std::getline(s.console().in, answer)) return false;
  return answer == "y" || answer == "Y" || answer == "yes";
}

// What the board's BIOS will still do at its next restart.
std::string RestartText(bool pending, bool clear_nv) {
  if (!pending && !clear_nv) return "at the next restart: nothing is pending\n";
  std::string text = "at the next restart:";
  if (pending) text += " the BIOS installs the capsule it keeps (boardctl board reboot);";
  if (clear_nv) text += " ClearNV resets the BIOS settings to their defaults;";
  text.back() = '\n';
  return text;
}

// A 16 MiB buffer the library reads the installed image into. It fills only the BIOS part,
// so the buffer is not zero-filled first: the pages below it are never touched, and nothing
// of them is read (the backup writes 0xFF there, the verify compares only the BIOS part).
struct ImageBuffer {
  std::unique_ptr<uint8_t[]> bytes = std::make_unique_for_overwrite<uint8_t[]>(fw::kFlashSize);
  uint8_t* data() { return bytes.get(); }
};

// The library's read of the installed image.
uint32_t ReadBack(AgentLibrary& l, ImageBuffer& image) {
  uint32_t length = fw::kFlashSize;
  return l.get_bios_image(image.data(), &length);
}

void WriteImageFile(const std::string& file, ImageBuffer& image, bool force) {
  WriteOutput(file, {{nullptr, kBiosPartStart, 0xFF}, {image.data() + kBiosPartStart, fw::kFlashSize - kBiosPartStart}},
              force);
}

int RunUpdate(Session& s, const UpdateOptions& o) {
  MappedFile capsule = ReadCapsuleFile(o.capsule);
  const uint32_t flags = ParseFlags(o.flags);
  if (!o.backup.empty()) CheckOutput(o.backup, s.options().force);
  if (!o.svg.empty()) CheckOutput(o.svg, s.options().force);
  const bool ask = !o.yes;
  if (ask && !s.console().interactive)
    throw UsageError("update asks before it writes the flash and there is no terminal to ask on; "
                     "give --yes to update without asking");
  Json j;
  j["capsule"] = o.capsule;
  PutHex(j, "flags", flags);
  j["flags_text"] = FlagsText(flags);

  // The installed image serves the identity check and the plan; from the library's first call
  // on, the library reads the flash itself.
  board::FlashImage installed = CheckAgainstInstalled(s, capsule, j);
  uint8_t* image = RomImageOf(capsule);
  const uint32_t effective = EffectiveFlags(s.caller_id(), flags);
  const bool library_writes = LibraryWritesFlash(s.caller_id(), flags);
  std::optional<UpdateScope> scope;
  std::optional<FlashPlan> plan;
  if (image) {
    scope = PlanUpdate(effective, installed.data(), image);
    plan = library_writes ? PlanFlash(effective, installed.data(), image) : PlanNothing(installed.data(), image);
  }
  // The firmware the capsule brings is installed already (the compare `verify` makes): nothing
  // is written and the run succeeds, unless --force asks for the write anyway. A ClearNV asked
  // for is work still to do.
  if (scope && !s.options().force && !(effective & kFlagClearNvram)) {
    const ImageCompare same = CompareImages(installed.data(), image, scope->compared());
    if (same.differing_blocks.empty()) {
      j["already_installed"] = true;
      j["bytes_compared"] = same.bytes_compared;
      return s.Done("update", j,
                    "already installed: the installed firmware agrees with " + o.capsule + ", " +
                        Size(same.bytes_compared) + " compared; nothing was written (--force writes it anyway)\n");
    }
  }
  if (scope) j["already_installed"] = false;
  installed.release();

  AgentLibrary& l = s.library();
  if (!o.backup.empty()) {
    s.set_stage("backup");
    ImageBuffer backup;
    uint32_t status = ReadBack(l, backup);
    if (status != 0) {
      j["stage"] = "backup";
      return s.Outcome("update", status, j, "");
    }
    WriteImageFile(o.backup, backup, s.options().force);
    j["backup"] = o.backup;
  }

  s.set_stage("check");
  uint32_t status = l.check_bios_image(capsule.data(), ProgressBar::CallbackValue(), flags);
  const uint32_t blocks = l.block_count();
  j["checked_block_count"] = blocks;
  if (status != 0) {
    j["stage"] = "check";
    return s.Outcome("update", status, j, "");
  }

  const PlanContext context{s.caller_id(), effective, blocks, library_writes};
  if (plan) j["plan"] = PlanJson(*plan, context);
  if (ask) {
    if (plan) s.err() << Plan(s, o, flags, *plan, context);
    else s.err() << "About to update the BIOS from " << o.capsule << "\n";
    if (!Confirm(s)) {
      s.err() << "update cancelled; nothing was written and nothing was scheduled\n";
      j["stage"] = "cancelled";
      if (s.json()) s.EmitError("update", "cancelled at the prompt; nothing was written and nothing was scheduled", j);
      return kExitFailureStatus;
    }
  }

  s.set_stage("update");
  ProgressBar bar(s.err(), blocks, l.block_count_address(), s.console().err_terminal && library_writes);
  bar.activate();
  status = l.update_bios_firmware(capsule.data(), ProgressBar::CallbackValue(), flags);
  bar.finish();
  const std::string message = l.message();

  const WriteTally& tally = bar.tally();
  const bool pending = board::PendingCapsule();
  const bool clear_nv = board::ClearNvScheduled();
  j["stage"] = "update";
  j["written_by"] = library_writes ? "library" : "bios";
  j["pending"] = pending;
  j["callbacks"] = bar.calls();
  j["accounted_blocks"] = blocks;
  j["regions_touched"] = tally.regions();
  j["erased_blocks"] = tally.erases();
  j["programs"] = tally.programs();
  j["bytes_written"] = tally.bytes_programmed();
  j["seconds"] = bar.seconds();
  j["restart"] = {{"pending_capsule", pending}, {"clear_nvram", clear_nv}};

  // The verify: what the library itself wrote, after it said success or after it stopped at
  // a block that did not read back (its only failure once it has begun to write).
  const bool wrote = tally.erases() + tally.programs() > 0;
  std::optional<ImageCompare> compare;
  std::string verify_text;
  Json verify;
  if (status != 0 && !wrote) {
    verify = {{"result", "skipped"}, {"reason", "the update failed before writing anything"}};
  } else if (!library_writes) {
    verify = {{"result", "skipped"}, {"reason", "the library wrote nothing"}};
  } else if (o.no_verify) {
    verify = {{"result", "skipped"}, {"reason", "--no-verify"}};
    verify_text = "verify: skipped (--no-verify)\n";
  } else if (!scope) {
    verify = {{"result", "skipped"}, {"reason", "the capsule holds no whole ROM image"}};
  } else {
    s.set_stage("verify");
    // The capsule's pages are handed back before the read-back, which would otherwise hold
    // the capsule, the image read back and the library's view of the flash at once. The
    // compare reads what it needs from the file again: the library changed the capsule in
    // place only in the parts it carries over (the record store, the BSA_ data), and those
    // the verify leaves out.
    capsule.drop_pages();
    ImageBuffer read_back;
    uint32_t read = ReadBack(l, read_back);
    if (read != 0) {
      verify = {{"result", "failed"}, {"reason", std::string("the image could not be read back: ") + StatusName(read)}};
      verify_text = std::string("verify FAILED: the image could not be read back (") + StatusName(read) + ")\n";
      compare = ImageCompare{0, {}};
    } else {
      compare = CompareImages(read_back.data(), image, scope->compared());
      Json differing = Json::array();
      for (uint32_t at : compare->differing_blocks)
        differing.push_back({{"offset", at}, {"offset_hex", Hex32(at)}, {"region", RegionName(at)}});
      verify = {{"result", compare->differing_blocks.empty() ? "passed" : "failed"},
                {"bytes_compared", compare->bytes_compared},
                {"differing_blocks", differing},
                {"differing_regions", DifferencesJson(compare->differing_blocks)}};
      if (compare->differing_blocks.empty())
        verify_text = "verify: passed, " + Size(compare->bytes_compared) +
                      " read back as the capsule's (the areas the library keeps or carries over excepted)\n";
      else
        verify_text = "verify FAILED: " + DifferencesText(compare->differing_blocks) +
                      (compare->differing_blocks.size() == 1 ? " does" : " do") + " not read back as the capsule's\n";
    }
  }
  j["verify"] = verify;
  const bool verify_failed = verify["result"] == "failed";

  std::optional<FlashPlan> done;
  if (plan) {
    done = ResultOf(*plan, tally, compare ? compare->differing_blocks : std::vector<uint32_t>{},
                    verify.contains("bytes_compared"));
    j["done"] = PlanJson(*done, context);
    if (!o.svg.empty()) {
      WriteOutput(o.svg, DrawFlash(*done, PictureLabelsOf(o.capsule, j.value("identity", Json()))), s.options().force);
      j["svg"] = o.svg;
    }
  }

  std::ostringstream text;
  // A failed verify leads: what the library said follows as its word, not as the outcome.
  if (verify_failed) text << verify_text;
  if (!o.backup.empty()) text << "saved the installed image to " << o.backup << '\n';
  if (library_writes) {
    std::string regions;
    if (done) {
      for (const RegionBlocks& r : done->regions)
        if (r.erases + r.programs > 0) regions += (regions.empty() ? "" : ", ") + TouchedRegionText(r);
    } else {
      for (const std::string& name : tally.regions()) regions += (regions.empty() ? "" : ", ") + name;
    }
    text << (status != 0      ? "update stopped, the library says \""
             : verify_failed ? "the library said \""
                             : "update done, the library says \"")
         << message << "\"\n"
         << "  regions touched: " << (regions.empty() ? "none" : regions) << '\n'
         << "  " << tally.erases() << " blocks of 4 KiB erased, " << tally.programs() << " programs, "
         << Size(tally.bytes_programmed()) << " written, in ";
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.2f s", bar.seconds());
    text << seconds << '\n'
         << "  the check's counting pass went through " << blocks << " blocks (written or not)\n";
    if (!verify_failed) text << "  " << (verify_text.empty() ? "verify: skipped\n" : verify_text);
  } else if (pending) {
    text << "the BIOS accepted the capsule and keeps it: it is installed at the board's next restart "
            "(boardctl board reboot); the library wrote nothing\n";
  } else {
    text << "the library wrote nothing and the BIOS keeps no capsule: nothing will be installed\n";
  }
  text << RestartText(pending, clear_nv);
  if (j.contains("svg")) text << "wrote the picture of the update to " << o.svg << '\n';
  // A failed update that wrote shows what it did before the failure line.
  if (status != 0 && wrote && !s.json()) s.err() << text.str();
  int code = s.Outcome("update", status, j, text.str(), message);
  if (code == kExitOk && verify_failed) {
    s.err() << "flashtool: update failed: " << verify_text;
    return kExitVerifyFailed;
  }
  return code;
}

}  // namespace

void AddUpdateCommand(CLI::App& parent, Selection& selection) {
  auto o = std::make_shared<UpdateOptions>();
  CLI::App* sub = parent.add_subcommand(
      "update", "Check the capsule, ask, FLUP_update_bios_firmware with a progress bar, then verify the result");
  sub->add_option("CAPSULE", o->capsule, "Capsule file")->required();
  AddFlagsOption(sub, o->flags);
  sub->add_option("--backup", o->backup, "Save the installed image to FILE first (as `read` does)")->type_name("FILE");
  sub->add_flag("--yes,-y", o->yes, "Do not ask before writing (needed when there is no terminal)");
  sub->add_flag("--no-verify", o->no_verify, "Do not read the image back and compare it after the update");
  sub->add_option("--svg", o->svg, "Draw what the update did as a picture of the flash (SVG) into FILE")
      ->type_name("FILE");
  Choose(sub, selection, "update", [o](Session& s) { return RunUpdate(s, *o); });
}

}  // namespace flashtool
