// boardctl wine PROGRAM.exe [ARGS...]: runs a Windows program of someone else's against this
// board under Wine and says afterwards what it changed (scripts/run-windows.sh does the work:
// the Wine prefix, our HWAX.dll and ZORVA.dll of the program's bitness, the summary).
//
// boardctl itself never opens the board here: the program's driver takes the board's lock per
// operation, and a boardctl holding it for the program's whole run would keep it out.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "command.h"
#include "errors.h"
#include "session.h"

namespace boardctl {

namespace {

struct WineOptions {
  std::string program;
  std::vector<std::string> args;
};

// The launcher: $BOARDKIT_RUN_WINDOWS, else the one in the source tree boardctl was built from.
std::filesystem::path Launcher() {
  if (const char* set = std::getenv("BOARDKIT_RUN_WINDOWS"); set && *set) return set;
  return std::filesystem::path(BOARDKIT_SOURCE_DIR) / "scripts" / "run-windows.sh";
}

int RunWine(Session& s, const WineOptions& o) {
  s.will_not_save();
  const std::filesystem::path launcher = Launcher();
  std::error_code ec;
  if (!std::filesystem::is_regular_file(launcher, ec))
    throw UsageError("the Windows launcher " + launcher.string() +
                     " is not there (set BOARDKIT_RUN_WINDOWS to scripts/run-windows.sh of a source tree)");
  // A program that is not there is bad input like any other: one line, and one JSON document
  // under --json, before Wine is started at all.
  if (!std::filesystem::is_regular_file(o.program, ec))
    throw UsageError("no program " + o.program + (std::filesystem::exists(o.program, ec) ? " (not a file)" : "") +
                     "; name a Windows program (.exe)");
  std::vector<std::string> words = {"bash", launcher.string(), "--board", s.board_dir().string(), o.program};
  words.insert(words.end(), o.args.begin(), o.args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  s.out().flush();
  const pid_t child = fork();
  if (child < 0) throw UsageError(std::string("cannot start the launcher: ") + std::strerror(errno));
  if (child == 0) {
    execvp("bash", argv.data());
    _exit(127);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

}  // namespace

void AddWineCommand(CLI::App& parent, Selection& selection) {
  auto o = std::make_shared<WineOptions>();
  CLI::App* sub = parent.add_subcommand(
      "wine", "Run a Windows program against this board under Wine and print what it changed");
  sub->add_option("PROGRAM", o->program, "The program (.exe), 32- or 64-bit")->required()->type_name("");
  sub->add_option("ARGS", o->args, "Its arguments")->type_name("");
  sub->prefix_command();
  FreshEachParse(sub, o);
  Choose(sub, selection, [o](Session& s) { return RunWine(s, *o); });
}

}  // namespace boardctl
