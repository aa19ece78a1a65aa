// flashtool check CAPSULE [--flags F]: FLUP_check_bios_image, and the number of 4 KiB blocks
// the update with the same flags will take.
#include <sstream>

#include "capsule_input.h"
#include "command.h"
#include "errors.h"
#include "flup_codes.h"
#include "progress_bar.h"
#include "session.h"

namespace flashtool {

namespace {

struct CheckOptions {
  std::string capsule;
  std::string flags;
};

int RunCheck(Session& s, const CheckOptions& o) {
  std::vector<uint8_t> capsule = ReadCapsuleFile(o.capsule);
  uint32_t flags = ParseFlags(o.flags);
  AgentLibrary& l = s.library();
  uint32_t status = l.check_bios_image(capsule.data(), ProgressBar::CallbackValue(), flags);
  bool library_writes = LibraryWritesFlash(s.caller_id(), flags);
  Json j;
  j["capsule"] = o.capsule;
  j["flags"] = flags;
  j["flags_text"] = FlagsText(flags);
  j["written_by"] = library_writes ? "library" : "bios";
  std::ostringstream text;
  text << "check passed: the update will take " << l.block_count() << " blocks of 4 KiB (flags "
       << FlagsText(flags) << ", caller id " << Hex32(s.caller_id()) << ")\n";
  if (!library_writes) text << "this caller id hands the update to the BIOS, which writes the flash at its next restart\n";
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
                                                 "the update will take");
  sub->add_option("CAPSULE", o->capsule, "Capsule file")->required();
  AddFlagsOption(sub, o->flags);
  Choose(sub, selection, "check", [o](Session& s) { return RunCheck(s, *o); });
}

}  // namespace flashtool
