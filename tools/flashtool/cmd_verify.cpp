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
#include "firmware/flash_layout.h"
#include "session.h"
#include "update_rules.h"

namespace flashtool {

namespace {

namespace fw = firmware;

struct VerifyOptions {
  std::string capsule;
  std::string flags;
};

bool IsNvram(uint32_t offset) {
  for (const fw::FlashRegion& r : fw::kRegions)
    if (offset >= r.offset && offset - r.offset < r.size) return r.kind == fw::RegionKind::kNvram;
  return false;
}

// "5 blocks of NVRAM, 5 blocks of NVRAM_BACKUP"
std::string RegionCounts(const std::vector<uint32_t>& blocks) {
  std::string text;
  for (const Json& d : DifferencesJson(blocks)) {
    const uint32_t n = d["blocks"].get<uint32_t>();
    text += (text.empty() ? "" : ", ") + std::to_string(n) + (n == 1 ? " block of " : " blocks of ") +
            d["region"].get<std::string>();
  }
  return text;
}

int RunVerify(Session& s, const VerifyOptions& o) {
  MappedFile capsule = ReadCapsuleFile(o.capsule);
  const uint32_t flags = ParseFlags(o.flags);
  Json j;
  j["capsule"] = o.capsule;
  PutHex(j, "flags", flags);
  j["flags_text"] = FlagsText(flags);
  s.open_board_to_read();
  const board::FlashImage installed = CheckAgainstInstalled(s, capsule, j, "--force compares it anyway");
  const uint8_t* image = RomImageOf(capsule);
  if (!image)
    throw UsageError("capsule " + o.capsule + " holds no ROM image an update would take (its GUID, header size or "
                     "image size is not this board's capsule format); see 'flashtool capsule info'");
  const UpdateScope scope = PlanUpdate(EffectiveFlags(s.caller_id(), flags), installed.data(), image);
  ImageCompare compare = CompareImages(installed.data(), image, scope.compared());
  // The BIOS keeps its own NVRAM (the BIOS settings) when it installs a capsule itself, at the
  // restart after an update by a BIOS-flash caller: blocks that differ there alone are what
  // that install leaves by design, not a failure.
  std::vector<uint32_t> nvram, rest;
  for (uint32_t at : compare.differing_blocks) (IsNvram(at) ? nvram : rest).push_back(at);
  const bool nvram_kept = rest.empty() && !nvram.empty();
  if (nvram_kept) compare.differing_blocks.clear();
  const bool agree = compare.differing_blocks.empty();
  j["result"] = agree ? "agree" : "differ";
  j["bytes_compared"] = compare.bytes_compared;
  j["differing_blocks"] = compare.differing_blocks.size();
  j["differing_regions"] = DifferencesJson(compare.differing_blocks);
  j["nvram_kept"] = nvram_kept ? Json{{"blocks", nvram.size()}, {"regions", DifferencesJson(nvram)}} : Json(nullptr);

  std::ostringstream text;
  if (nvram_kept)
    text << "verify: the installed firmware agrees with " << o.capsule << ", " << Size(compare.bytes_compared)
         << " compared, but for its NVRAM (" << RegionCounts(nvram) << "), which the BIOS keeps as it was when it installs a capsule itself (an update by a BIOS-flash "
            "caller, then a restart): as designed; nothing was written\n";
  else if (agree)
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
