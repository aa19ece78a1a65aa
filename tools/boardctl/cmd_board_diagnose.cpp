// boardctl board diagnose (or boardctl doctor): runs the lookups the plug-in and the update
// library make, through their own code (diagnosis.h), and says for each what it found, where,
// and what to do. Exit code 1 when a lookup the items need fails.
#include <iomanip>
#include <memory>
#include <ostream>

#include "command.h"
#include "diagnosis.h"
#include "errors.h"
#include "session.h"

namespace boardctl {

namespace {

// Runs Diagnose() over the session's board with a lookups library and reports the resulting checks
// and warnings. The JSON and text forms are built from the same Diagnosis, and its ok() decides
// the closing line, the "ok" field and the exit code. Both command names are registered through
// AddDiagnose, so they share options and handler and differ only in name and description.
struct DiagnoseOptions {
  bool json = false;
  std::string lookups;
};

int RunDiagnose(Session& s, const DiagnoseOptions& o) {
  hwax::HostBoard& board = s.board();
  // An empty --lookups selects the default path. The library object is declared before the
  // diagnosis and so outlives it.
  std::unique_ptr<FirmwareLookups> lookups =
      FirmwareLookups::Load(o.lookups.empty() ? DefaultLookupsPath() : std::filesystem::path(o.lookups));
  const Diagnosis d = Diagnose(board, *lookups);

  if (s.json() || o.json) {
    Json checks = Json::array();
    for (const DiagnosisCheck& c : d.checks) {
      Json j = {{"check", c.name}, {"verdict", VerdictName(c.verdict)}, {"found", c.found}};
      // The address is given as a number and as hex text, and both are null when the check has
      // none, so the entries all carry the same keys.
      j["address"] = c.address ? Json(*c.address) : Json(nullptr);
      j["address_hex"] = c.address ? Json(hwax::HexText(*c.address)) : Json(nullptr);
      j["advice"] = c.advice.empty() ? Json(nullptr) : Json(c.advice);
      checks.push_back(std::move(j));
    }
    s.Emit({{"board", s.board_dir().string()}, {"ok", d.ok()}, {"checks", checks}, {"warnings", d.warnings}});
  } else {
    s.out() << "firmware paths of the board in " << s.board_dir().string() << ":\n";
    for (const DiagnosisCheck& c : d.checks) {
      // The name and verdict columns take 12 + 15 = 27 characters. The advice line below pads by
      // the same 27 after the same two-space indent, which puts its arrow under the found text.
      // The width applies to one item only and is set again each time; a longer name is not cut
      // but pushes the rest right.
      s.out() << "  " << std::left << std::setw(12) << c.name << std::setw(15) << VerdictName(c.verdict) << c.found;
      if (c.address) s.out() << " [" << hwax::HexText(*c.address) << "]";
      s.out() << '\n';
      // Text output leaves out advice on a check that is ok, while the JSON form gives it whenever
      // there is some.
      if (!c.advice.empty() && c.verdict != Verdict::kOk) s.out() << "  " << std::setw(27) << "" << "-> " << c.advice << '\n';
    }
    for (const std::string& w : d.warnings) s.out() << "  warning: " << w << '\n';
    s.out() << (d.ok() ? "the plug-in and the update library find their way on this board\n"
                       : "some lookups fail: see the lines marked missing or problem\n");
  }
  return d.ok() ? kExitOk : kExitItemStatus;
}

// Returns the subcommand so that the caller can still replace its description, as the doctor
// command does.
CLI::App* AddDiagnose(CLI::App& parent, Selection& selection, const char* name) {
  auto o = std::make_shared<DiagnoseOptions>();
  CLI::App* sub = parent.add_subcommand(
      name, "Run the plug-in's and the update library's firmware lookups and say what each found and what to do");
  sub->add_flag("--json", o->json, "One JSON document on one line");
  sub->add_option("--lookups", o->lookups, "The lookups library (default: boardctl_lookups.so beside boardctl)")
      ->type_name("PATH");
  Choose(sub, selection, [o](Session& s) { return RunDiagnose(s, *o); });
  return sub;
}

}  // namespace

void AddBoardDiagnoseCommand(CLI::App& parent, Selection& selection) { AddDiagnose(parent, selection, "diagnose"); }

void AddDoctorCommand(CLI::App& parent, Selection& selection) {
  AddDiagnose(parent, selection, "doctor")->description("The same as 'board diagnose'");
}

}  // namespace boardctl
