// The command-line pieces boardctl and flashtool share (command_line.h): the board option
// and the error lines.
#include "command_line.h"

#include <vector>

#include "command_help.h"

namespace tools_common {

ParseErrorText DescribeParseError(const CLI::App& app, const CLI::ParseError& e, const std::string& program) {
  ParseErrorText text{e.what(), program};
  const CLI::App* deepest = &app;
  while (!deepest->get_subcommands().empty()) {
    deepest = deepest->get_subcommands().front();
    text.path += " " + deepest->get_name();
  }
  const std::vector<std::string> extra = app.remaining(true);
  if (dynamic_cast<const CLI::RequiredError*>(&e) && deepest->get_require_subcommand_min() > 0 &&
      deepest->get_subcommands().empty()) {
    const std::vector<std::string> names = CommandNames(*deepest);
    std::string list;
    for (const std::string& n : names) list += (list.empty() ? "" : ", ") + n;
    text.message = extra.empty() ? text.path + " needs a command: " + list
                                 : "unknown command \"" + extra.front() + "\" for " + text.path +
                                       DidYouMean(extra.front(), names) + " (commands: " + list + ")";
  } else if (dynamic_cast<const CLI::ExtrasError*>(&e) && !extra.empty() && extra.front().size() > 1 &&
             extra.front()[0] == '-') {
    text.message = "unknown option " + extra.front() + " for " + text.path;
  } else if (dynamic_cast<const CLI::ConversionError*>(&e)) {
    // CLI11 says "Could not convert: --fan = -1"; the options typed as numbers here are counts.
    const std::string what = e.what();
    const size_t colon = what.find(": "), equals = what.find(" = ");
    if (colon != std::string::npos && equals != std::string::npos && equals > colon)
      text.message = what.substr(colon + 2, equals - colon - 2) + ": \"" + what.substr(equals + 3) +
                     "\" is not a whole number from 0 to 4294967295";
  }
  return text;
}

}  // namespace tools_common
