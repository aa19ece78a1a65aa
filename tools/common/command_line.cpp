// The command-line pieces boardctl and flashtool share (command_line.h): the board option
// and the error lines.
#include "command_line.h"

#include <vector>

namespace tools_common {

ParseErrorText DescribeParseError(const CLI::App& app, const CLI::ParseError& e, const std::string& program) {
  ParseErrorText text{e.what(), program};
  const CLI::App* deepest = &app;
  // Without a filter, get_subcommands() gives the subcommands the parse has reached, so the path
  // grows by one name per level.
  while (!deepest->get_subcommands().empty()) {
    deepest = deepest->get_subcommands().front();
    text.path += " " + deepest->get_name();
  }
  // CLI11 also throws RequiredError for a missing option; a command that needs no subcommand
  // therefore keeps CLI11's text.
  if (dynamic_cast<const CLI::RequiredError*>(&e) && deepest->get_require_subcommand_min() > 0 &&
      deepest->get_subcommands().empty()) {
    std::string names;
    // The empty filter selects the defined subcommands instead of the parsed ones.
    for (const CLI::App* sub : deepest->get_subcommands({})) names += (names.empty() ? "" : ", ") + sub->get_name();
    // Collects unparsed words from subcommands too; the first is taken as the mistyped command.
    const std::vector<std::string> extra = app.remaining(true);
    text.message = extra.empty() ? text.path + " needs a command: " + names
                                 : "unknown command \"" + extra.front() + "\" for " + text.path +
                                       " (commands: " + names + ")";
  }
  return text;
}

}  // namespace tools_common
