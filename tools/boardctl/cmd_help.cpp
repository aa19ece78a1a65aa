// boardctl help [COMMAND...]: the same text as `boardctl --help` or `boardctl COMMAND --help`.
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "command.h"
#include "errors.h"
#include "session.h"

namespace boardctl {

namespace {

// Prints the help of the command that a list of words names, by walking the parser's tree of
// subcommands from the root. AddHelpCommand passes the parent parser in as that root, and RunHelp
// uses nothing of the session but its output stream.
struct HelpOptions {
  std::vector<std::string> words;
};

int RunHelp(Session& s, const CLI::App& root, const HelpOptions& o) {
  const CLI::App* target = &root;
  std::string path = "boardctl";
  for (const std::string& word : o.words) {
    const CLI::App* next = nullptr;
    // The empty filter returns every subcommand; the call without an argument would return only
    // those parsed on this command line.
    for (const CLI::App* sub : target->get_subcommands({}))
      if (sub->get_name() == word) next = sub;
    if (!next) {
      std::string names;
      for (const CLI::App* sub : target->get_subcommands({})) names += (names.empty() ? "" : ", ") + sub->get_name();
      throw UsageError("no command \"" + word + "\" in " + path + " (commands: " + names + ")");
    }
    target = next;
    // The path grows with each match, so "board show" is headed "boardctl board show" and an error
    // names the level where the search failed.
    path += " " + word;
  }
  // The formatter directly: App::help() would show the parsed command's help, this one's.
  s.out() << target->get_formatter()->make_help(target, path, CLI::AppFormatMode::Normal);
  return kExitOk;
}

}  // namespace

void AddHelpCommand(CLI::App& parent, Selection& selection) {
  auto o = std::make_shared<HelpOptions>();
  CLI::App* sub = parent.add_subcommand("help", "Print the help of boardctl, or of COMMAND (as --help does)");
  FreshEachParse(sub, o);
  sub->add_option("COMMAND", o->words, "A command, e.g. set or board show")->type_name("");
  // A plain pointer, so the parent parser must outlive the stored callback.
  const CLI::App* root = &parent;
  Choose(sub, selection, [o, root](Session& s) { return RunHelp(s, *root, *o); });
}

}  // namespace boardctl
