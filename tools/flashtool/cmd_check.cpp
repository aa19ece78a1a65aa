// flashtool check CAPSULE [--flags F] [--svg FILE]: FLUP_check_bios_image, the number of
// 4 KiB blocks the update with the same flags will account for, and the update's plan (in
// words, as `plan` in JSON, and with --svg as a picture of the flash).
//
// A check is a dry run and changes nothing the board keeps: with clear-nvram the library
// counts the NVRAM blocks the flag brings, and only the update sends the ClearNV request.
#include <optional>
#include <sstream>

#include "capsule_input.h"
#include "command.h"
#include "errors.h"
#include "flash_plan.h"
#include "flup_codes.h"
#include "identity_check.h"
#include "output_file.h"
#include "plan_report.h"
#include "progress_bar.h"
#include "session.h"
#include "update_rules.h"

namespace flashtool {

namespace {

struct CheckOptions {
  std::string capsule;
  std::string flags;
  std::string svg;
};

int RunCheck(Session& s, const CheckOptions& o) {
  MappedFile capsule = ReadCapsuleFile(o.capsule);
  const uint32_t flags = ParseFlags(o.flags);
  if (!o.svg.empty()) CheckOutput(o.svg, s.options().force);
  Json j;
  j["capsule"] = o.capsule;
  PutHex(j, "flags", flags);
  j["flags_text"] = FlagsText(flags);
  board::FlashImage installed = CheckAgainstInstalled(s, capsule, j);
  // The plan is made before the library's check, which merges the record store into the
  // image in place.
  const uint8_t* image = RomImageOf(capsule);
  const bool library_writes = LibraryWritesFlash(s.caller_id(), flags);
  std::optional<FlashPlan> plan;
  if (image)
    plan = library_writes ? PlanFlash(EffectiveFlags(s.caller_id(), flags), installed.data(), image)
                          : PlanNothing(installed.data(), image);
  installed.release();  // the library reads the flash itself

  const uint32_t effective = EffectiveFlags(s.caller_id(), flags);
  const bool clear_nv = (effective & kFlagClearNvram) != 0;
  AgentLibrary& l = s.library();
  s.set_stage("check");
  const uint32_t status = l.check_bios_image(capsule.data(), ProgressBar::CallbackValue(), flags);
  const uint32_t blocks = l.block_count();
  // The check sends the capsule's verification only when the library will write the flash.
  j["written_by"] = library_writes ? "library" : "bios";
  j["verified"] = library_writes;
  j["update_block_count"] = blocks;
  j["clear_nvram"] = clear_nv ? Json("sent by the update, not by this check") : Json(nullptr);
  const PlanContext context{s.caller_id(), effective, blocks, library_writes};
  j["plan"] = plan && status == 0 ? PlanJson(*plan, context) : Json(nullptr);
  if (plan && status == 0 && !o.svg.empty()) {
    WriteOutput(o.svg, DrawFlash(*plan, PictureLabelsOf(o.capsule, j.value("identity", Json()))), s.options().force);
    j["svg"] = o.svg;
  }

  std::ostringstream text;
  if (library_writes) {
    text << "check passed: the update's counting pass will go through " << blocks << " blocks of 4 KiB (flags "
         << FlagsText(flags) << ", caller id " << Hex32(s.caller_id()) << ")\n";
  } else {
    text << "check done, the capsule was not verified: for caller id " << Hex32(s.caller_id())
         << " the check sends no verification, so the capsule's integrity is only checked by the BIOS when the "
            "update hands it over";
    text << ((s.caller_id() & 0xFFFF) == 0x0300 ? " (and it installs nothing)\n"
                                                : ", and the BIOS writes the flash itself at the next restart\n");
  }
  if (clear_nv)
    text << "clear-nvram: the ClearNV request (a reset of the BIOS settings at the next restart) is sent by the "
            "update; this check did not send it\n";
  if (plan && library_writes) text << "the update's plan:\n" << PlanText(*plan, context);
  if (j.contains("svg")) text << "wrote the plan's picture to " << o.svg << '\n';
  text << "message: " << l.message() << '\n';
  return s.Outcome("check", status, j, text.str());
}

}  // namespace

void AddFlagsOption(CLI::App* sub, std::string& flags) {
  std::string names;
  for (const FlagName& f : kFlagNames) names += std::string(names.empty() ? "" : ", ") + f.name;
  sub->add_option("--flags", flags, "Update flags, comma-separated: " + names + "; or a hex word such as 0x1100")
      ->type_name("F,...");
}

void AddCheckCommand(CLI::App& parent, Selection& selection) {
  auto o = std::make_shared<CheckOptions>();
  CLI::App* sub = parent.add_subcommand("check", "FLUP_check_bios_image: check the capsule and count the blocks "
                                                 "the update will take; schedules nothing");
  sub->add_option("CAPSULE", o->capsule, "Capsule file")->required();
  AddFlagsOption(sub, o->flags);
  sub->add_option("--svg", o->svg, "Draw the update's plan as a picture of the flash (SVG) into FILE")->type_name("FILE");
  Choose(sub, selection, "check", [o](Session& s) { return RunCheck(s, *o); });
}

}  // namespace flashtool
