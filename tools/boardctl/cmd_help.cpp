// boardctl help [COMMAND...]: the same text as `boardctl --help` or `boardctl COMMAND --help`.
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "command.h"
#include "command_help.h"
#include "errors.h"
#include "session.h"

namespace boardctl {

namespace {

// Prints the help of the whole program, or of the command named by the given words, from the live
// command tree.
struct HelpOptions {
  std::vector<std::string> words;
};

int RunHelp(Session& s, const CLI::App& root, const HelpOptions& o) {
  try {
    s.out() << tools_common::CommandHelp(root, o.words, "boardctl");
  } catch (const std::invalid_argument& e) {
    // Words that name no command become a usage error like other bad input.
    throw UsageError(e.what());
  }
  return kExitOk;
}

}  // namespace

void AddHelpCommand(CLI::App& parent, Selection& selection) {
  auto o = std::make_shared<HelpOptions>();
  CLI::App* sub = parent.add_subcommand("help", "Print the help of boardctl, or of COMMAND (as --help does)");
  FreshEachParse(sub, o);
  sub->add_option("COMMAND", o->words, "A command, e.g. set or board show")->type_name("");
  // The tree is searched when the command runs, so commands added to the parent later are found
  // too; the parent must outlive the callback.
  const CLI::App* root = &parent;
  Choose(sub, selection, [o, root](Session& s) { return RunHelp(s, *root, *o); });
}

}  // namespace boardctl
