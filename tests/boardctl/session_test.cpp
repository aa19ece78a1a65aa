// One boardctl session in-process, to look at what it keeps in memory: a long script keeps
// no trace events unless --trace asked for them, and no debug-output lines from line to line.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "command.h"
#include "platform/vboard/board.h"
#include "session.h"
#include "tests/support/scratch_dir.h"

namespace boardctl {
namespace {

struct ScriptRun {
  size_t trace_events = 0;
  size_t debug_lines = 0;
  std::string out;
};

ScriptRun RunScript(const std::filesystem::path& dir, bool trace) {
  const std::filesystem::path script = dir / "long.txt";
  {
    std::ofstream file(script);
    for (int i = 0; i < 300; ++i) file << "get CPU\n";
  }
  GlobalOptions options;
  options.board = dir / "board";
  if (trace) options.trace = dir / "trace.jsonl";
  std::ostringstream out, err;
  Session session(options, out, err);
  CLI::App app;
  Selection selection;
  AddCommands(app, selection);
  app.parse(std::vector<std::string>{script.string(), "script"});
  session.OpenTrace();
  EXPECT_EQ(session.Run(selection.run), 0) << err.str();
  ScriptRun r{session.board().board().trace().size(), session.board().debug_lines().size(), out.str()};
  session.Finish();
  return r;
}

TEST(Session, ALongScriptKeepsNoTraceWithoutTraceAndNoDebugLines) {
  boardkit_test::ScratchDir dir("boardctl-session");
  const ScriptRun plain = RunScript(dir.path(), false);
  EXPECT_NE(plain.out.find("45.0 °C"), std::string::npos);
  EXPECT_EQ(plain.trace_events, 0u);
  EXPECT_EQ(plain.debug_lines, 0u);

  const ScriptRun traced = RunScript(dir.path(), true);
  EXPECT_GT(traced.trace_events, 300u) << "with --trace every read is recorded";
}

}  // namespace
}  // namespace boardctl
