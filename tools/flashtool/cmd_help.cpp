// flashtool help [COMMAND...]: the same text as `flashtool --help` or `flashtool COMMAND --help`.
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "command.h"
#include "command_help.h"
#include "errors.h"
#include "session.h"

namespace flashtool {

void AddHelpCommand(CLI::App& parent, Selection& selection) {
  auto words = std::make_shared<std::vector<std::string>>();
  CLI::App* sub = parent.add_subcommand("help", "Print the help of flashtool, or of COMMAND (as --help does)");
  sub->add_option("COMMAND", *words, "A command, e.g. update or capsule info")->type_name("");
  const CLI::App* root = &parent;
  Choose(sub, selection, "help", [words, root](Session& s) {
    try {
      s.out() << tools_common::CommandHelp(*root, *words, "flashtool");
    } catch (const std::invalid_argument& e) {
      throw UsageError(e.what());
    }
    return kExitOk;
  });
}

}  // namespace flashtool
