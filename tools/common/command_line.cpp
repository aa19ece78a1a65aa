// The command-line pieces boardctl and flashtool share (command_line.h): the board option
// and the error lines.
#include "command_line.h"

#include <vector>

#include "command_help.h"

namespace tools_common {

std::optional<std::string> MissingBoardParent(const std::filesystem::path& dir) {
  std::error_code ec;
  if (std::filesystem::exists(dir, ec)) return std::nullopt;
  const std::filesystem::path above = dir.lexically_normal().parent_path();
  if (above.empty() || std::filesystem::is_directory(above, ec)) return std::nullopt;
  return "no folder " + above.string() + " for the board " + dir.string() +
         ": a new board is made only as the last folder of its path; create " + above.string() +
         " first, or check the path";
}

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

namespace {

// The option `word` names in `app` or the commands above it (their options fall through).
const CLI::Option* FindOption(const CLI::App* app, const std::string& word) {
  std::string name = word;
  if (name.compare(0, 2, "--") == 0) {
    name = name.substr(0, name.find('='));
  } else if (name.size() >= 2) {
    name = name.substr(0, 2);
  }
  for (const CLI::App* a = app; a; a = a->get_parent()) {
    for (const CLI::Option* option : a->get_options())
      if (option->nonpositional() && option->check_name(name)) return option;
    if (a->get_help_ptr() && a->get_help_ptr()->check_name(name)) return a->get_help_ptr();
  }
  return nullptr;
}

bool TakesPositionals(const CLI::App* app) {
  for (const CLI::Option* option : app->get_options())
    if (!option->nonpositional()) return true;
  return false;
}

}  // namespace

std::vector<std::string> DashValuesAsPositionals(const CLI::App& app, const std::vector<std::string>& args) {
  const CLI::App* current = &app;
  std::vector<std::string> words, positionals;
  bool moved = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--" || current->get_prefix_command()) {
      if (!moved) return args;  // the rest is positional already
      positionals.insert(positionals.end(), args.begin() + std::ptrdiff_t(i + (arg == "--" ? 1 : 0)), args.end());
      break;
    }
    if (arg.size() > 1 && arg[0] == '-') {
      if (const CLI::Option* option = FindOption(current, arg)) {
        words.push_back(arg);
        const bool inline_value = arg.find('=') != std::string::npos || (arg[1] != '-' && arg.size() > 2);
        if (option->get_type_size() > 0 && option->get_expected_min() > 0 && !inline_value && i + 1 < args.size())
          words.push_back(args[++i]);
      } else if (current != &app && TakesPositionals(current)) {
        positionals.push_back(arg);
        moved = true;
      } else {
        words.push_back(arg);
      }
      continue;
    }
    const CLI::App* sub = nullptr;
    if (positionals.empty() || current == &app)
      for (const CLI::App* s : current->get_subcommands({}))
        if (s->check_name(arg)) sub = s;
    if (sub) {
      if (!positionals.empty() && moved) return args;  // a command after values: leave it to CLI11
      words.insert(words.end(), positionals.begin(), positionals.end());
      positionals.clear();
      words.push_back(arg);
      current = sub;
    } else {
      positionals.push_back(arg);
    }
  }
  if (!moved) return args;
  words.push_back("--");
  words.insert(words.end(), positionals.begin(), positionals.end());
  return words;
}

}  // namespace tools_common
