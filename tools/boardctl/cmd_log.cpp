// boardctl log: the debug-output lines the plug-in wrote while it attached (its
// "to initialize item" / "register item" lines), one per line; under --json an array of the
// texts exactly as written, CR-LF included.
#include <algorithm>
#include <ostream>

#include "command.h"
#include "errors.h"
#include "platform/vboard/board.h"
#include "session.h"

namespace boardctl {

namespace {

int RunLog(Session& s) {
  s.will_not_save();
  s.host();
  const auto& lines = s.board().debug_lines();
  const size_t end = std::min(s.attach_end(), lines.size());
  if (s.json()) {
    Json list = Json::array();
    for (size_t i = s.attach_begin(); i < end; ++i) list.push_back(lines[i]);
    s.Emit(list);
    return kExitOk;
  }
  for (size_t i = s.attach_begin(); i < end; ++i) s.out() << DebugLineText(lines[i]) << '\n';
  return kExitOk;
}

}  // namespace

void AddLogCommand(CLI::App& parent, Selection& selection) {
  CLI::App* sub = parent.add_subcommand("log", "Print the debug-output lines the plug-in wrote while it attached");
  Choose(sub, selection, RunLog);
}

}  // namespace boardctl
