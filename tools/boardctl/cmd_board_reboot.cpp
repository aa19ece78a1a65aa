// boardctl board reboot: restart the board. Its BIOS installs a capsule that a BIOS-flash
// update left pending and carries out a ClearNV request (the board's
// restart). The plug-in is not loaded; the board is saved at the end as always.
//
// Like init and reset it changes the board under any loaded plug-in, so it refuses to run
// inside a script.
#include <ostream>

#include "command.h"
#include "errors.h"
#include "session.h"

namespace boardctl {

namespace {

int RunReboot(Session& s) {
  if (s.in_script()) throw UsageError("'board reboot' cannot run inside a script; run it on its own");
  hwax::RestartReport report = s.board().restart();
  if (s.json()) {
    Json j;
    j["board"] = s.board_dir().string();
    j["capsule_installed"] = report.capsule_installed;
    j["sectors_written"] = report.sectors_written;
    j["sectors_failed"] = report.sectors_failed;
    j["nvram_cleared"] = report.nvram_cleared;
    j["lines"] = report.lines;
    s.Emit(j);
  } else {
    s.out() << "board " << s.board_dir().string() << " restarted\n";
    for (const std::string& line : report.lines) s.out() << "  " << line << '\n';
  }
  return report.sectors_failed ? kExitItemStatus : kExitOk;
}

}  // namespace

void AddBoardRebootCommand(CLI::App& parent, Selection& selection) {
  CLI::App* sub = parent.add_subcommand(
      "reboot", "Restart the board: the BIOS installs a pending capsule and carries out a ClearNV request");
  Choose(sub, selection, RunReboot);
}

}  // namespace boardctl
