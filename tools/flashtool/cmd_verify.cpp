// flashtool verify CAPSULE [--flags F]: does the installed firmware hold what an update with
// CAPSULE would leave?
//
// The compare is the one the update makes after it wrote (update_rules.h, image_verify.h):
// the ranges an update with these flags writes, without what it keeps or carries over from
// the installed firmware. It reads the installed flash through the control interface and
// never loads the library: no driver call, nothing written, no save of the board. A capsule
// for another board is refused as `update` refuses it.
#include <sstream>

#include "capsule_input.h"
#include "command.h"
#include "errors.h"
#include "flup_codes.h"
#include "identity_check.h"
#include "image_verify.h"
#include "plan_report.h"
#include "session.h"
#include "update_rules.h"

namespace flashtool {

namespace {

struct VerifyOptions {
  std::string capsule;
  std::string flags;
};

int RunVerify(Session& s, const VerifyOptions& o) {
  MappedFile capsule = ReadCapsuleFile(o.capsule);
  const uint32_t flags = ParseFlags(o.flags);
  Json j;
  j["capsule"] = o.capsule;
  j["flags"] = flags;
  j["flags_text"] = FlagsText(flags);
  s.open_board_to_read();
  const board::FlashImage installed = CheckAgainstInstalled(s, capsule, j, "--force compares it anyway");
  const uint8_t* image = RomImageOf(capsule);
  if (!image)
    throw UsageError("capsule " + o.capsule + " holds no ROM image an update would take (its GUID, header size or "
                     "image size is not this board's capsule format); see 'flashtool capsule info'");
  const UpdateScope scope = PlanUpdate(EffectiveFlags(s.caller_id(), flags), installed.data(), image);
  const ImageCompare compare = CompareImages(installed.data(), image, scope.compared());
  const bool agree = compare.differing_blocks.empty();
  j["result"] = agree ? "agree" : "differ";
  j["bytes_compared"] = compare.bytes_compared;
  j["differing_blocks"] = compare.differing_blocks.size();
  j["differing_regions"] = DifferencesJson(compare.differing_blocks);

  std::ostringstream text;
  if (agree)
    text << "verify: the installed firmware agrees with " << o.capsule << ", " << Size(compare.bytes_compared)
         << " compared (the areas an update keeps or carries over excepted); nothing was written\n";
  else
    text << "verify: the installed firmware differs from " << o.capsule << ": "
         << DifferencesText(compare.differing_blocks) << "; nothing was written\n";
  s.Done("verify", j, text.str());
  return agree ? kExitOk : kExitVerifyFailed;
}

}  // namespace

void AddVerifyCommand(CLI::App& parent, Selection& selection) {
  auto o = std::make_shared<VerifyOptions>();
  CLI::App* sub = parent.add_subcommand(
      "verify", "Compare the installed firmware with what an update of the capsule would leave; writes nothing");
  sub->add_option("CAPSULE", o->capsule, "Capsule file")->required();
  AddFlagsOption(sub, o->flags);
  Choose(sub, selection, "verify", [o](Session& s) { return RunVerify(s, *o); });
}

}  // namespace flashtool
