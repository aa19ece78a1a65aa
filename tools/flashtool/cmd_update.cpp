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

// One update's way through its stages, and what each stage found for the ones after it.
struct UpdateRun {
  UpdateRun(Session& session, const UpdateOptions& options, MappedFile file)
      : s(session), o(options), capsule(std::move(file)) {}

  Session& s;
  const UpdateOptions& o;
  MappedFile capsule;
  uint32_t flags = 0, effective = 0;
  bool ask = false, library_writes = false;
  uint8_t* image = nullptr;  // the capsule's ROM image, null when it holds no whole one
  std::optional<UpdateScope> scope;
  std::optional<FlashPlan> plan;
  Json j;
  // From the check and the update.
  uint32_t blocks = 0, status = 0;
  std::string message;
  WriteTally tally;
  uint64_t callbacks = 0;
  double seconds = 0;
  bool pending = false, clear_nv = false;
  // From the verify.
  std::optional<ImageCompare> compare;
  std::string verify_text;
  bool verify_failed = false;
  std::optional<FlashPlan> done;

  PlanContext context() const { return {s.caller_id(), effective, blocks, library_writes}; }
  bool wrote() const { return tally.erases() + tally.programs() > 0; }
};

// A stage that may end the command: its exit code, or nothing to go on.
using Exit = std::optional<int>;

// The capsule and the options, refused before anything else happens.
UpdateRun Prepare(Session& s, const UpdateOptions& o) {
  UpdateRun run(s, o, ReadCapsuleFile(o.capsule));
  run.flags = ParseFlags(o.flags);
  if (!o.backup.empty()) CheckOutput(o.backup, s.options().force);
  if (!o.svg.empty()) CheckOutput(o.svg, s.options().force);
  run.ask = !o.yes;
  if (run.ask && !s.console().interactive)
    throw UsageError("update asks before it writes the flash and there is no terminal to ask on; "
                     "give --yes to update without asking");
  run.j["capsule"] = o.capsule;
  PutHex(run.j, "flags", run.flags);
  run.j["flags_text"] = FlagsText(run.flags);
  return run;
}

// The identity check and the plan, from the installed image; from the library's first call
// on, the library reads the flash itself. The firmware the capsule brings may be installed
// already (the compare `verify` makes): then nothing is written and the run succeeds, unless
// --force asks for the write anyway. A ClearNV asked for is work still to do.
Exit PlanAgainstInstalled(UpdateRun& run) {
  Session& s = run.s;
  board::FlashImage installed = CheckAgainstInstalled(s, run.capsule, run.j);
  run.image = RomImageOf(run.capsule);
  run.effective = EffectiveFlags(s.caller_id(), run.flags);
  run.library_writes = LibraryWritesFlash(s.caller_id(), run.flags);
  if (run.image) {
    run.scope = PlanUpdate(run.effective, installed.data(), run.image);
    run.plan = run.library_writes ? PlanFlash(run.effective, installed.data(), run.image)
                                  : PlanNothing(installed.data(), run.image);
  }
  if (run.scope && !s.options().force && !(run.effective & kFlagClearNvram)) {
    const ImageCompare same = CompareImages(installed.data(), run.image, run.scope->compared());
    if (same.differing_blocks.empty()) {
      run.j["already_installed"] = true;
      run.j["bytes_compared"] = same.bytes_compared;
      return s.Done("update", run.j,
                    "already installed: the installed firmware agrees with " + run.o.capsule + ", " +
                        Size(same.bytes_compared) + " compared; nothing was written (--force writes it anyway)\n");
    }
  }
  if (run.scope) run.j["already_installed"] = false;
  return {};
}

// With --backup, the installed image saved first, as `read` does.
Exit Backup(UpdateRun& run) {
  if (run.o.backup.empty()) return {};
  run.s.set_stage("backup");
  ImageBuffer backup;
  const uint32_t status = ReadBack(run.s.library(), backup);
  if (status != 0) {
    run.j["stage"] = "backup";
    return run.s.Outcome("update", status, run.j, "");
  }
  WriteImageFile(run.o.backup, backup, run.s.options().force);
  run.j["backup"] = run.o.backup;
  return {};
}

// FLUP_check_bios_image: the capsule loaded into the BIOS and its blocks counted.
Exit Check(UpdateRun& run) {
  AgentLibrary& l = run.s.library();
  run.s.set_stage("check");
  const uint32_t status = l.check_bios_image(run.capsule.data(), ProgressBar::CallbackValue(), run.flags);
  run.blocks = l.block_count();
  run.j["checked_block_count"] = run.blocks;
  if (status != 0) {
    run.j["stage"] = "check";
    return run.s.Outcome("update", status, run.j, "");
  }
  if (run.plan) run.j["plan"] = PlanJson(*run.plan, run.context());
  return {};
}

// On a terminal, what will be written, and the question.
Exit Ask(UpdateRun& run) {
  if (!run.ask) return {};
  Session& s = run.s;
  if (run.plan) s.err() << Plan(s, run.o, run.flags, *run.plan, run.context());
  else s.err() << "About to update the BIOS from " << run.o.capsule << "\n";
  if (Confirm(s)) return {};
  s.err() << "update cancelled; nothing was written and nothing was scheduled\n";
  run.j["stage"] = "cancelled";
  if (s.json()) s.EmitError("update", "cancelled at the prompt; nothing was written and nothing was scheduled", run.j);
  return kExitFailureStatus;
}

// FLUP_update_bios_firmware with the same buffer, call-back and flags, under a progress bar.
void Update(UpdateRun& run) {
  Session& s = run.s;
  AgentLibrary& l = s.library();
  s.set_stage("update");
  ProgressBar bar(s.err(), run.blocks, l.block_count_address(), s.console().err_terminal && run.library_writes);
  bar.activate();
  run.status = l.update_bios_firmware(run.capsule.data(), ProgressBar::CallbackValue(), run.flags);
  bar.finish();
  run.message = l.message();
  run.tally = bar.tally();
  run.callbacks = bar.calls();
  run.seconds = bar.seconds();
  run.pending = board::PendingCapsule();
  run.clear_nv = board::ClearNvScheduled();

  Json& j = run.j;
  j["stage"] = "update";
  j["written_by"] = run.library_writes ? "library" : "bios";
  j["pending"] = run.pending;
  j["callbacks"] = run.callbacks;
  j["accounted_blocks"] = run.blocks;
  j["regions_touched"] = run.tally.regions();
  j["erased_blocks"] = run.tally.erases();
  j["programs"] = run.tally.programs();
  j["bytes_written"] = run.tally.bytes_programmed();
  j["seconds"] = run.seconds;
  j["restart"] = {{"pending_capsule", run.pending}, {"clear_nvram", run.clear_nv}};
}

// The verify: what the library itself wrote, after it said success or after it stopped at a
// block that did not read back (its only failure once it has begun to write).
void Verify(UpdateRun& run) {
  Json verify;
  if (run.status != 0 && !run.wrote()) {
    verify = {{"result", "skipped"}, {"reason", "the update failed before writing anything"}};
  } else if (!run.library_writes) {
    verify = {{"result", "skipped"}, {"reason", "the library wrote nothing"}};
  } else if (run.o.no_verify) {
    verify = {{"result", "skipped"}, {"reason", "--no-verify"}};
    run.verify_text = "verify: skipped (--no-verify)\n";
  } else if (!run.scope) {
    verify = {{"result", "skipped"}, {"reason", "the capsule holds no whole ROM image"}};
  } else {
    run.s.set_stage("verify");
    // The capsule's pages are handed back before the read-back, which would otherwise hold
    // the capsule, the image read back and the library's view of the flash at once. The
    // compare reads what it needs from the file again: the library changed the capsule in
    // place only in the parts it carries over (the record store, the BSA_ data), and those
    // the verify leaves out.
    run.capsule.drop_pages();
    ImageBuffer read_back;
    const uint32_t read = ReadBack(run.s.library(), read_back);
    if (read != 0) {
      verify = {{"result", "failed"}, {"reason", std::string("the image could not be read back: ") + StatusName(read)}};
      run.verify_text = std::string("verify FAILED: the image could not be read back (") + StatusName(read) + ")\n";
      run.compare = ImageCompare{0, {}};
    } else {
      run.compare = CompareImages(read_back.data(), run.image, run.scope->compared());
      const std::vector<uint32_t>& differing_blocks = run.compare->differing_blocks;
      Json differing = Json::array();
      for (uint32_t at : differing_blocks)
        differing.push_back({{"offset", at}, {"offset_hex", Hex32(at)}, {"region", RegionName(at)}});
      verify = {{"result", differing_blocks.empty() ? "passed" : "failed"},
                {"bytes_compared", run.compare->bytes_compared},
                {"differing_blocks", differing},
                {"differing_regions", DifferencesJson(differing_blocks)}};
      if (differing_blocks.empty())
        run.verify_text = "verify: passed, " + Size(run.compare->bytes_compared) +
                          " read back as the capsule's (the areas the library keeps or carries over excepted)\n";
      else
        run.verify_text = "verify FAILED: " + DifferencesText(differing_blocks) +
                          (differing_blocks.size() == 1 ? " does" : " do") + " not read back as the capsule's\n";
    }
  }
  run.verify_failed = verify["result"] == "failed";
  run.j["verify"] = std::move(verify);
}

// The map of what was done, beside the plan; with --svg its picture.
void Picture(UpdateRun& run) {
  if (!run.plan) return;
  run.done = ResultOf(*run.plan, run.tally, run.compare ? run.compare->differing_blocks : std::vector<uint32_t>{},
                      run.j["verify"].contains("bytes_compared"));
  run.j["done"] = PlanJson(*run.done, run.context());
  if (!run.o.svg.empty()) {
    WriteOutput(run.o.svg, DrawFlash(*run.done, PictureLabelsOf(run.o.capsule, run.j.value("identity", Json()))),
                run.s.options().force);
    run.j["svg"] = run.o.svg;
  }
}

// The report: a failed verify first, what was erased and programmed, the verify, what the
// next restart will still do.
int Report(UpdateRun& run) {
  Session& s = run.s;
  std::ostringstream text;
  // A failed verify leads: what the library said follows as its word, not as the outcome.
  if (run.verify_failed) text << run.verify_text;
  if (!run.o.backup.empty()) text << "saved the installed image to " << run.o.backup << '\n';
  if (run.library_writes) {
    std::string regions;
    if (run.done) {
      for (const RegionBlocks& r : run.done->regions)
        if (r.erases + r.programs > 0) regions += (regions.empty() ? "" : ", ") + TouchedRegionText(r);
    } else {
      for (const std::string& name : run.tally.regions()) regions += (regions.empty() ? "" : ", ") + name;
    }
    text << (run.status != 0     ? "update stopped, the library says \""
             : run.verify_failed ? "the library said \""
                                 : "update done, the library says \"")
         << run.message << "\"\n"
         << "  regions touched: " << (regions.empty() ? "none" : regions) << '\n'
         << "  " << run.tally.erases() << " blocks of 4 KiB erased, " << run.tally.programs() << " programs, "
         << Size(run.tally.bytes_programmed()) << " written, in ";
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.2f s", run.seconds);
    text << seconds << '\n'
         << "  the check's counting pass went through " << run.blocks << " blocks (written or not)\n";
    if (!run.verify_failed) text << "  " << (run.verify_text.empty() ? "verify: skipped\n" : run.verify_text);
  } else if (run.pending) {
    text << "the BIOS accepted the capsule and keeps it: it is installed at the board's next restart "
            "(boardctl board reboot); the library wrote nothing\n";
  } else {
    text << "the library wrote nothing and the BIOS keeps no capsule: nothing will be installed\n";
  }
  text << RestartText(run.pending, run.clear_nv);
  if (run.j.contains("svg")) text << "wrote the picture of the update to " << run.o.svg << '\n';
  // A failed update that wrote shows what it did before the failure line.
  if (run.status != 0 && run.wrote() && !s.json()) s.err() << text.str();
  const int code = s.Outcome("update", run.status, run.j, text.str(), run.message);
  if (code == kExitOk && run.verify_failed) {
    s.err() << "flashtool: update failed: " << run.verify_text;
    return kExitVerifyFailed;
  }
  return code;
}

int RunUpdate(Session& s, const UpdateOptions& o) {
  UpdateRun run = Prepare(s, o);
  for (Exit (*stage)(UpdateRun&) : {PlanAgainstInstalled, Backup, Check, Ask})
    if (const Exit exit = stage(run)) return *exit;
  Update(run);
  Verify(run);
  Picture(run);
  return Report(run);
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
