// boardctl log: the debug-output lines the plug-in wrote while it attached (its
// "to initialize item" / "register item" lines), one per line; under --json an array of the
// texts exactly as written, CR-LF included.
#include <algorithm>
#include <ostream>

#include "command.h"
#include "errors.h"
#include "session.h"

namespace boardctl {

namespace {

int RunLog(Session& s) {
  s.will_not_save();
  s.host();
  const std::vector<std::string>& lines = s.attach_lines();
  if (s.json()) {
    s.Emit(Json(lines));
    return kExitOk;
  }
  for (const std::string& line : lines) s.out() << DebugLineText(line) << '\n';
  return kExitOk;
}

}  // namespace

void AddLogCommand(CLI::App& parent, Selection& selection) {
  CLI::App* sub = parent.add_subcommand("log", "Print the debug-output lines the plug-in wrote while it attached");
  Choose(sub, selection, RunLog);
}

}  // namespace boardctl
